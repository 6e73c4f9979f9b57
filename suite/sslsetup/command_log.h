// The storage suite's command log: trace files kept by the trace library
// (found through the registry value COMMON_DLL Path00) and, for level-0
// messages, the system log. Settings come from the suite properties.
#pragma once

#include <optional>
#include <string>

#include "properties.h"

namespace nuvix {

struct log_settings {
  int trace_level = 10;     // nuvixwebsv.Logger.logtraceLevel, -1 to 1000
  int file_size = 1048576;  // nuvixwebsv.Logger.size, 4096 and more
  int file_count = 4;       // nuvixwebsv.Logger.number, 1 to 16
};

// The three settings, each falling back to its default when absent or out of range.
log_settings read_log_settings(const properties& loaded);

// Opens the log: 0, or -1 (nothing reported; the log stays closed).
int open_command_log(const std::string& install_directory, const char* event_source, const char* program);

// Writes one message: 0, or -1 (also when the log is not open).
int NuvixwebsvLog_PutMsg(int level, const char* program, const char* message_id, const char* message_type,
                         const char* text);

// Closes the log: 0, or -1 when a library module cannot be released.
int close_command_log();

// The system-log severity of a message id: 3 for "-E", 4 for "-W", else 6.
int syslog_severity(const char* message_id);

// A thread id as eight upper-case hex digits.
std::string format_thread_id(unsigned long id);

}  // namespace nuvix
