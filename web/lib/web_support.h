// What the web-server tools share besides the configuration tree: the
// installation paths from the program's own path, the audit-log binding and
// records (component "PMX"), and status lines. APR provides the pools, the
// library loading and the status texts.
#pragma once

#include <apr_pools.h>

#include <cstdint>
#include <optional>
#include <string>

#include "auditlog.h"

namespace web {

// APR codes for Windows errors: the Windows code plus this.
inline constexpr int os_status_base = 720000;
inline constexpr int status_library_missing = os_status_base + 126;
inline constexpr int status_symbol_missing = os_status_base + 127;

struct install_paths {
  std::string server_root;    // the program path less three components, '/' separators
  std::string audit_library;  // <home>\common\lib\auditlog.dll, home = program path less four components
};

// No value when the program's path cannot be obtained.
std::optional<install_paths> web_install_paths();

// Binding, in order: 0 or an APR status (status_library_missing: the file is
// not there; audit output is then off).
int audit_load(apr_pool_t* pool, const std::string& library_path);
int audit_open();
void audit_put(const audit_record* record);
void audit_set_pending(const audit_record* record);
void audit_flush_pending();
const char* audit_user_name();
apr_pool_t* audit_text_pool();
// True when records are written (a logger is held).
bool audit_enabled();

// Binds the audit library at the start of a tool (load, then open): 0, or -1
// after a binding failure was reported (the tool then ends with status 6). A
// missing library file leaves audit output off without a message.
int audit_bind(apr_pool_t* pool, const install_paths& paths);

// Writes "(prefix) status text: message" (or the message alone for 0) to
// standard error; the message ends with a line feed.
void report_status(int code, const std::string& message);

// The C library's text for the error that a Windows error code stands for,
// as the C run-time maps it (error_file_not_found: "No such file or
// directory", error_access_denied: "Permission denied", ...).
std::string c_error_text(std::uint32_t windows_code);

// The system's text for the last error, without its final CR LF.
std::string system_message_text();

}  // namespace web
