/*
 * Derives every name and path of one server from the server root and the given name, and checks
 * that they fit before they are used. The error reporters beside it give failures one common form
 * on stderr, whether the reason comes as text or as a Windows code.
 */
#include "server_common.h"

#include <cstdio>
#include <cstring>

#include "server_names.h"
#include "winenv/error.h"

namespace web {
namespace {

constexpr std::size_t max_path = 511;

}  // namespace

server_paths make_server_paths(const std::string& root, const std::string& name) {
  server_paths paths;
  paths.root = root;
  paths.name = name;
  // "My Server" gives the service "MyServer", while its directory stays R/servers/My Server.
  paths.service = conf_strip_space(name);
  paths.directory = root + "/servers/" + name;
  paths.conf_dir = paths.directory + "/conf";
  paths.logs_dir = paths.directory + "/logs";
  paths.conf_file = paths.conf_dir + "/rovedo.conf";
  paths.template_file = root + "/admin/bin/rovedo.conf.org";
  return paths;
}

bool server_paths_fit(const server_paths& paths, std::string& too_long) {
  // The service's command line "\"<R>\\rovedo.exe\" -k runservice" has the same limit.
  const std::size_t command_line = paths.root.size() + std::strlen("\"\\rovedo.exe\" -k runservice");
  // The configuration file is the longest path below the server's directory, so the directories
  // need no test of their own. It adds 26 characters to root and name, which together may
  // therefore reach 485.
  for (const std::string* path : {&paths.conf_file, &paths.template_file}) {
    if (path->size() > max_path) {
      too_long = *path;
      return false;
    }
  }
  if (command_line > max_path) {
    too_long = paths.root + "/rovedo.exe";
    return false;
  }
  return true;
}

void report_cannot(const char* action, const std::string& path, const char* call, const std::string& reason) {
  std::fprintf(stderr, "pmxserveredit: cannot %s %s\n%s: %s\n", action, path.c_str(), call, reason.c_str());
  std::fflush(stderr);
}

void report_cannot_code(const char* action, const std::string& path, const char* call, std::uint32_t code) {
  report_cannot(action, path, call, std::strerror(winenv::errno_from_error(code)));
}

// Prints a fixed text and builds no string, as memory has just run out.
void report_malloc_failed() {
  std::fputs("pmxserveredit: malloc failed\n", stderr);
  std::fflush(stderr);
}

}  // namespace web
