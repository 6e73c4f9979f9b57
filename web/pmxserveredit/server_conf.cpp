// Generating an added server's rovedo.conf from the template. The file is
// written beside its final place and renamed over it once complete and on
// disk, so a failure never leaves a half-written or emptied configuration.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "conf_ops.h"
#include "conf_tree.h"
#include "server_ops.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/temp_file.h"

namespace web {
namespace {

struct directive {
  const char* name;
  const char* format;  // "%R" the server root, "%N" the server name
};

// The argument texts are the file's own bytes: the backslashes are in the file.
constexpr directive server_directives[] = {
    {"ErrorLog", R"("|\"\"%R/sbin/rotatelogs2.exe\" \"%R/servers/%N/logs/error\" 8192 5\"")"},
    {"CustomLog", R"("|\"\"%R/sbin/rotatelogs.exe\" \"%R/servers/%N/logs/access\" 86400 -fnum 8 -diff 540\"" common)"},
    {"PMXRequestLog", R"("|\"\"%R/sbin/rotatelogs.exe\" \"%R/servers/%N/logs/pmxrequest\" 86400 -fnum 8 -diff 540\"")"},
    {"PidFile", R"("%R/servers/%N/logs/httpd.pid")"},
    {"PMXTraceIdFile", R"("%R/servers/%N/logs/pmx.trcid")"},
    {"PMXTraceLogFile", R"("%R/servers/%N/logs/pmx.trclog")"},
};

std::string fill(const char* format, const server_paths& paths) {
  std::string text;
  for (const char* at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && (at[1] == 'R' || at[1] == 'N')) {
      text += at[1] == 'R' ? paths.root : paths.name;
      ++at;
    } else {
      text += *at;
    }
  }
  return text;
}

std::string host_of(const std::string& path) {
  std::string host;
  return winenv::to_host_path(path, host) ? host : path;
}

// The template must be readable text: a NUL byte would cut its line short
// and a read error would pass for the end of the file.
int check_template(std::FILE* file, const std::string& path) {
  long offset = 0;
  for (int c; (c = std::fgetc(file)) != EOF; ++offset) {
    if (c == 0) {
      report_cannot("read", path, "conf_read",
                    "not configuration text (a NUL byte at offset " + std::to_string(offset) + ")");
      return server_file_failed;
    }
  }
  if (std::ferror(file) != 0) {
    report_cannot("read", path, "fgets", std::strerror(errno));
    return server_file_failed;
  }
  std::rewind(file);
  return server_ok;
}

int build_tree(std::FILE* in, const server_paths& paths, arena& memory, conf_node** root) {
  if (conf_read(in, memory, root) != 0) return server_out_of_memory;
  for (const auto& d : server_directives) {
    const std::string args = fill(d.format, paths);
    if (conf_edit(memory, root, 0, d.name, "", args.c_str()) != 0) return server_out_of_memory;
  }
  return server_ok;
}

int write_tree(const conf_node* root, const std::string& temp, const std::string& path) {
  std::FILE* out = std::fopen(host_of(temp).c_str(), "w");
  if (out == nullptr) {
    report_cannot("open", path, "fopen", std::strerror(errno));
    return server_file_failed;
  }
  const int written = conf_write(out, -1, root, path.c_str());
  const int error = errno;
  int result = server_ok;
  if (written == -3) {
    result = server_out_of_memory;
  } else if (written != 0) {
    report_cannot("write", path, written == -1 ? "fputs" : "fflush", std::strerror(error));
    result = server_file_failed;
  }
  if (std::fclose(out) != 0 && result == server_ok) {
    report_cannot("close", path, "fclose", std::strerror(errno));
    result = server_file_failed;
  }
  if (result != server_ok) return result;
  winenv::File synced =
      winenv::open_file(temp, winenv::generic_write, winenv::share_read, winenv::disposition::open_existing);
  if (!synced || !winenv::flush_file_buffers(synced)) {
    report_cannot_code("write", path, "fflush", winenv::last_error());
    return server_file_failed;
  }
  return server_ok;
}

int generate_from(std::FILE* in, const server_paths& paths) {
  if (const int checked = check_template(in, paths.template_file); checked != server_ok) return checked;
  arena memory;
  conf_node* root = nullptr;
  if (const int built = build_tree(in, paths, memory, &root); built != server_ok) return built;
  std::string temp;
  if (winenv::get_temp_file_name(paths.conf_dir, "rov", 0, temp) == 0) {
    report_cannot_code("open", paths.conf_file, "fopen", winenv::last_error());
    return server_file_failed;
  }
  int result = write_tree(root, temp, paths.conf_file);
  if (result == server_ok && !winenv::move_file(temp, paths.conf_file, winenv::move_replace_existing)) {
    report_cannot_code("create", paths.conf_file, "rename", winenv::last_error());
    result = server_file_failed;
  }
  if (result != server_ok) winenv::delete_file(temp);
  return result;
}

}  // namespace

int generate_configuration(const server_paths& paths) {
  std::FILE* in = std::fopen(host_of(paths.template_file).c_str(), "r");
  if (in == nullptr) {
    report_cannot("open", paths.template_file, "fopen", std::strerror(errno));
    return server_file_failed;
  }
  int result = server_ok;
  try {
    result = generate_from(in, paths);
  } catch (const std::bad_alloc&) {
    result = server_out_of_memory;
  }
  if (result == server_out_of_memory) report_malloc_failed();
  if (std::fclose(in) != 0 && result == server_ok) {
    report_cannot("close", paths.template_file, "fclose", std::strerror(errno));
    result = server_file_failed;
  }
  return result;
}

}  // namespace web
