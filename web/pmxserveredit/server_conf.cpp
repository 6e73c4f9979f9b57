// Generating an added server's rovedo.conf from the template. The file is
// written beside its final place and renamed over it once complete and on
// disk, so a failure never leaves a half-written or emptied configuration.
#include <new>
#include <string>
#include <string_view>

#include "conftree/conf_ops.h"
#include "conftree/conf_tree.h"
#include "file_io.h"
#include "server_ops.h"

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

// The template must be text: a NUL byte has no place in a configuration
// a server reads line by line.
int check_template(std::string_view text, const std::string& path) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return server_ok;
  report_cannot("read", path, "conf_read", "not configuration text (a NUL byte at offset " + std::to_string(nul) + ")");
  return server_file_failed;
}

int build_tree(std::string_view text, const server_paths& paths, conftree::arena& memory, conftree::conf_node** root) {
  if (conftree::conf_read(text, memory, root) != 0) return server_out_of_memory;
  for (const auto& d : server_directives) {
    const std::string args = fill(d.format, paths);
    if (conftree::conf_edit(memory, root, 0, d.name, "", args) != 0) return server_out_of_memory;
  }
  return server_ok;
}

int generate(const server_paths& paths) {
  std::string text;
  file_failure failure;
  if (!read_whole_file(paths.template_file, text, failure)) {
    report_cannot(failure.action, paths.template_file, failure.call, failure.reason);
    return server_file_failed;
  }
  if (const int checked = check_template(text, paths.template_file); checked != server_ok) return checked;
  conftree::arena memory;
  conftree::conf_node* root = nullptr;
  if (const int built = build_tree(text, paths, memory, &root); built != server_ok) return built;
  // Built beside its place and moved over it once complete and on disk; a
  // configuration that is there already keeps its owner and access. A link
  // in its place is refused: this run did not make it.
  const auto produce = [&](const conftree::conf_sink& sink) {
    return conftree::conf_write(sink, -1, root, paths.conf_file.c_str());
  };
  switch (replace_file_content(paths.conf_file, paths.conf_file, produce, failure, link_handling::refuse)) {
    case replace_result::done:
      return server_ok;
    case replace_result::out_of_memory:
      return server_out_of_memory;
    case replace_result::failed:
      break;
  }
  report_cannot(failure.action, paths.conf_file, failure.call, failure.reason);
  return server_file_failed;
}

}  // namespace

int generate_configuration(const server_paths& paths) {
  int result = server_ok;
  try {
    result = generate(paths);
  } catch (const std::bad_alloc&) {
    result = server_out_of_memory;
  }
  if (result == server_out_of_memory) report_malloc_failed();
  return result;
}

}  // namespace web
