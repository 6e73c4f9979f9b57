/*
 * Works out where the program is installed, connects it to the audit log library and turns error
 * codes into text. audit_bind loads the library through APR and then asks it for a manager and a
 * logger, which are kept in one state shared by the whole process. Without the library, or with
 * its output off, the logger stays null and records are dropped without an error.
 */
#include "web_support.h"

#include <apr_dso.h>
#include <apr_errno.h>
#include <apr_strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/path.h"

namespace web {
namespace {

// A null library, manager or logger means that its step has not succeeded, and the audit functions
// test for that. The library handle, the directory text and the text pool belong to the pool given
// to audit_load, so that pool must outlive their use.
struct audit_state {
  apr_dso_handle_t* library = nullptr;
  const char* directory = nullptr;
  auditlog_manager* manager = nullptr;
  auditlog_logger* logger = nullptr;
  apr_pool_t* text_pool = nullptr;
  audit_record pending{};
  bool has_pending = false;
};

audit_state g_audit;

// The path without its last `count` components (separators '\').
std::string without_components(std::string path, int count) {
  for (int i = 0; i < count; ++i) {
    const auto separator = path.find_last_of('\\');
    // A path with too few separators becomes empty and stays empty in the remaining rounds.
    path = separator == std::string::npos ? std::string() : path.substr(0, separator);
  }
  return path;
}

std::string strip_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// APR's text for its own codes, the system's for Windows codes.
std::string status_text(int code) {
  // Windows codes are carried as os_status_base plus the code, so the base comes off before the
  // system is asked.
  if (code >= os_status_base) {
    const auto text = winenv::format_message(static_cast<std::uint32_t>(code - os_status_base));
    return text ? strip_line_end(*text) : "Unrecognized error code";
  }
  char buffer[512];
  apr_strerror(code, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

std::optional<install_paths> web_install_paths() {
  const std::string program = winenv::module_file_name();
  if (program.empty()) return std::nullopt;
  install_paths paths;
  // For D:\p\s\t\bin\x.exe, three components off give the root D:\p\s, stored as D:/p/s, and four
  // give D:\p for the library. The library path starts from the program path again, so the cut to
  // 511 bytes does not affect it.
  paths.server_root = without_components(program, 3);
  if (paths.server_root.size() > 511) paths.server_root.resize(511);
  for (char& c : paths.server_root) c = c == '\\' ? '/' : c;
  paths.audit_library = without_components(program, 4) + "\\common\\lib\\auditlog.dll";
  return paths;
}

int audit_load(apr_pool_t* pool, const std::string& library_path) {
  std::string host;
  // A missing file gets a status of its own, because audit_bind accepts that case and reports
  // other load failures.
  if (!winenv::to_host_path(library_path, host) ||
      winenv::get_file_attributes(library_path) == winenv::invalid_file_attributes) {
    return status_library_missing;
  }
  const apr_status_t status = apr_dso_load(&g_audit.library, host.c_str(), pool);
  if (status != APR_SUCCESS) {
    // APR may set the handle even when loading fails, and audit_open takes a handle that is not
    // null for a loaded library.
    g_audit.library = nullptr;
    return status;
  }
  const auto separator = library_path.find_last_of('\\');
  // The folder is passed on only for a path with a drive letter, without its last separator;
  // otherwise the library's factory receives null.
  const bool absolute = library_path.size() > 2 && library_path[1] == ':';
  g_audit.directory =
      absolute && separator != std::string::npos ? apr_pstrndup(pool, library_path.c_str(), separator) : nullptr;
  apr_pool_create(&g_audit.text_pool, pool);
  return 0;
}

int audit_open() {
  if (g_audit.library == nullptr) return status_library_missing;
  apr_dso_handle_sym_t symbol = nullptr;
  if (apr_dso_sym(&symbol, g_audit.library, "rti_get_auditlog_manager_ex") != APR_SUCCESS) {
    return status_symbol_missing;
  }
  const auto factory = reinterpret_cast<rti_get_auditlog_manager_ex_fn>(symbol);
  g_audit.manager = factory(g_audit.directory);
  // No manager, or one with its output off, is no error: the logger stays null and the result is
  // still 0.
  if (g_audit.manager != nullptr && g_audit.manager->ops->is_output_enabled(g_audit.manager) == 1) {
    g_audit.logger = g_audit.manager->ops->get_logger(g_audit.manager, "PMX");
  }
  return 0;
}

// A missing library counts as success, so the tool runs on without an audit log. audit_open then
// finds the null handle and returns the same status again.
int audit_bind(apr_pool_t* pool, const install_paths& paths) {
  const int loaded = audit_load(pool, paths.audit_library);
  if (loaded != 0 && loaded != status_library_missing) {
    report_status(loaded, "An attempt to load the audit log library has failed.");
    return -1;
  }
  const int opened = audit_open();
  if (opened != 0 && opened != status_library_missing) {
    report_status(opened, "An attempt to acquire the address of the audit log function has failed.");
    return -1;
  }
  return 0;
}

void audit_put(const audit_record* record) {
  // Any record put drops the pending one, even when there is no logger to take it.
  g_audit.has_pending = false;
  auditlog_logger* logger = g_audit.logger;
  if (logger != nullptr && logger->ops->is_output_target(logger, record->message_id) == 1) {
    logger->ops->put_record(logger, record);
  }
}

void audit_set_pending(const audit_record* record) {
  // One record is held at a time; a second call overwrites the first.
  g_audit.pending = *record;
  g_audit.has_pending = true;
}

void audit_flush_pending() {
  if (!g_audit.has_pending) return;
  // The logger gets a local copy, not the shared record; audit_put clears the flag, so a second
  // flush does nothing.
  const audit_record copy = g_audit.pending;
  audit_put(&copy);
}

const char* audit_user_name() {
  return g_audit.manager != nullptr ? g_audit.manager->ops->get_user_name(g_audit.manager) : nullptr;
}

apr_pool_t* audit_text_pool() { return g_audit.text_pool; }

bool audit_enabled() { return g_audit.logger != nullptr; }

void report_status(int code, const std::string& message) {
  std::string line;
  // Code 0 prints the message alone. Otherwise the range picks the prefix: 670005 gives "(EAI 5)"
  // and os_status_base + 5 gives "(OS 5)".
  if (code != 0) {
    char prefix[64];
    if (code < 670000) {
      std::snprintf(prefix, sizeof prefix, "(%d)", code);
    } else if (code < os_status_base) {
      std::snprintf(prefix, sizeof prefix, "(EAI %d)", code - 670000);
    } else if (code < 820000) {
      std::snprintf(prefix, sizeof prefix, "(OS %d)", code - os_status_base);
    } else {
      std::snprintf(prefix, sizeof prefix, "(os 0x%08x)", static_cast<unsigned>(code - os_status_base));
    }
    line = prefix + status_text(code) + ": ";
  }
  line += message + "\n";
  if (line.size() > 8191) line.resize(8191);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::string c_error_text(std::uint32_t windows_code) {
  struct mapping {
    std::uint32_t code;
    int c_error;
  };
  static constexpr mapping table[] = {
      {winenv::error_file_not_found, ENOENT},
      {winenv::error_path_not_found, ENOENT},
      {winenv::error_invalid_name, ENOENT},
      {winenv::error_bad_pathname, ENOENT},
      {winenv::error_filename_exceed_range, ENOENT},
      {winenv::error_too_many_open_files, EMFILE},
      {winenv::error_access_denied, EACCES},
      {winenv::error_sharing_violation, EACCES},
      {winenv::error_lock_violation, EACCES},
      {winenv::error_write_protect, EROFS},
      {winenv::error_invalid_handle, EBADF},
      {winenv::error_not_enough_memory, ENOMEM},
      {winenv::error_file_exists, EEXIST},
      {winenv::error_already_exists, EEXIST},
      {winenv::error_disk_full, ENOSPC},
      {winenv::error_not_same_device, EXDEV},
      {winenv::error_dir_not_empty, ENOTEMPTY},
      {winenv::error_broken_pipe, EPIPE},
  };
  int c_error = EINVAL;  // what the C run-time gives for any other code
  // Several Windows codes share one C error, so the original code cannot be recovered from the
  // text.
  for (const auto& row : table) {
    if (row.code == windows_code) c_error = row.c_error;
  }
  return std::strerror(c_error);
}

std::string system_message_text() {
  // Read before anything else, since format_message may change the last error; callers must
  // likewise call this straight after the step that failed. The fallback below reads it again to
  // show why the formatting itself failed.
  const std::uint32_t code = winenv::last_error();
  const auto text = winenv::format_message(code);
  if (!text) return "(FormatMessage failed with code " + std::to_string(winenv::last_error()) + ")";
  return strip_line_end(*text);
}

}  // namespace web
