// What every part of pmxserveredit shares: the exit statuses, the names and
// paths of one server, and the error lines.
#pragma once

#include <cstdint>
#include <string>

namespace web {

enum server_status {
  server_ok = 0,
  server_usage = 1,
  server_file_failed = 2,
  server_out_of_memory = 3,
  server_service_failed = 4,
  server_incomplete = 5,
  server_registry_failed = 6,
};

// The paths of one added server; every path uses forward slashes.
struct server_paths {
  std::string root;           // R, the server root
  std::string name;           // the trimmed server name (directory, display name)
  std::string service;        // the name without whitespace (service, registry entries)
  std::string directory;      // R/servers/<name>
  std::string conf_dir;       // .../conf
  std::string logs_dir;       // .../logs
  std::string conf_file;      // .../conf/rovedo.conf
  std::string template_file;  // R/admin/bin/rovedo.conf.org
};

server_paths make_server_paths(const std::string& root, const std::string& name);

// Paths are kept to 511 characters; false when one of this server's would
// not fit (`too_long` then names it).
bool server_paths_fit(const server_paths& paths, std::string& too_long);

// "pmxserveredit: cannot <action> <path>\n<call>: <reason>"
void report_cannot(const char* action, const std::string& path, const char* call, const std::string& reason);
// The same with the C library's text for a Windows code.
void report_cannot_code(const char* action, const std::string& path, const char* call, std::uint32_t code);
void report_malloc_failed();

}  // namespace web
