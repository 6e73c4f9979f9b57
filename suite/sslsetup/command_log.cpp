/*
 * Loads the two log libraries at run time and sends messages through function pointers kept in one
 * process-wide state, g_log. open_command_log() fills that state and marks it open last,
 * NuvixwebsvLog_PutMsg() refuses to write until then, and close_command_log() empties it again.
 * The install folder supplies both the properties read at opening and the place of the trace
 * files.
 */
#include "command_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qlog2.h"
#include "registry_text.h"
#include "winenv/library.h"

namespace nuvix {
namespace {

// The pointers lead into the two libraries, so they may be called only while those are loaded.
// Assigning a new log_state drops pointers and libraries together.
struct log_state {
  bool open = false;
  winenv::Library t;
  winenv::Library sys;
  decltype(&QLOG2_Initialize) initialize = nullptr;
  decltype(&QLOG2_SetLogLevel) set_log_level = nullptr;
  decltype(&QLOG2_PutWithMsgTypeAndTid) put = nullptr;
  decltype(&QLOG2_OpenSysLog) open_sys_log = nullptr;
  decltype(&QLOG2_CloseSysLog) close_sys_log = nullptr;
  decltype(&QLOG2_SetEventSrcName) set_event_source = nullptr;
  decltype(&QLOG2_PutToSysLog) put_to_sys_log = nullptr;
  decltype(&QLOG2_SetFileThreshold) set_file_threshold = nullptr;
  std::string event_source;
};

log_state g_log;

// The slot's type comes from the declaration in qlog2.h, so the cast follows that header. A
// missing function leaves the slot null and ends the caller's chain of bindings.
template <typename F>
bool bind(F& slot, const winenv::Library& library, const char* name) {
  slot = reinterpret_cast<F>(winenv::get_proc_address(library, name));
  return slot != nullptr;
}

int setting(const properties& loaded, const char* key, int minimum, int maximum, int fallback) {
  const auto value = lookup_property(loaded, key);
  if (!value) return fallback;
  // A value out of range is not clamped: a size of 4095 gives the default 1048576. Text without a
  // leading number reads as 0, which is in range for the trace level but gives the default for the
  // size and the count.
  const long number = std::strtol(value->c_str(), nullptr, 10);
  return number < minimum || number > maximum ? fallback : static_cast<int>(number);
}

}  // namespace

log_settings read_log_settings(const properties& loaded) {
  log_settings settings;
  settings.trace_level = setting(loaded, "nuvixwebsv.Logger.logtraceLevel", -1, 1000, 10);
  settings.file_size = setting(loaded, "nuvixwebsv.Logger.size", 4096, 0x7FFFFFFF, 1048576);
  settings.file_count = setting(loaded, "nuvixwebsv.Logger.number", 1, 16, 4);
  return settings;
}

int open_command_log(const std::string& install_directory, const char* event_source, const char* program) {
  g_log = log_state{};
  const registry_read folder = read_machine_text("SOFTWARE\\VELMORA\\COMMON_DLL\\PathName", "Path00");
  if (!folder.value) return -1;
  log_state& s = g_log;
  s.t = winenv::load_library(*folder.value + "\\qlog2t.dll");
  if (!s.t) return -1;
  s.sys = winenv::load_library(*folder.value + "\\qlog2sys.dll");
  // All eight functions are required. s.sys is tested first, so nothing is looked up when the
  // second library did not load.
  const bool bound =
      s.sys && bind(s.initialize, s.t, "QLOG2_Initialize") && bind(s.set_log_level, s.t, "QLOG2_SetLogLevel") &&
      bind(s.put, s.t, "QLOG2_PutWithMsgTypeAndTid") && bind(s.open_sys_log, s.sys, "QLOG2_OpenSysLog") &&
      bind(s.close_sys_log, s.sys, "QLOG2_CloseSysLog") && bind(s.set_event_source, s.sys, "QLOG2_SetEventSrcName") &&
      bind(s.put_to_sys_log, s.sys, "QLOG2_PutToSysLog") && bind(s.set_file_threshold, s.t, "QLOG2_SetFileThreshold");
  if (!bound) {
    g_log = log_state{};
    return -1;
  }
  const auto loaded = nuvixProperties(install_directory, program);
  if (!loaded) {
    g_log = log_state{};
    return -1;
  }
  const log_settings settings = read_log_settings(*loaded);
  // Copied because level-0 messages need it long after this call.
  s.event_source = event_source;
  const std::string prefix = install_directory + "\\log\\nuvixcmd";
  // The settings hold only a pointer into prefix, which therefore has to live until initialize()
  // returns.
  const QLOG2_FILE_SETTINGS file_settings{settings.file_size, settings.file_count, prefix.c_str()};
  if (s.initialize(&file_settings, program) != 0) {
    g_log = log_state{};
    return -1;
  }
  s.set_log_level(settings.trace_level);
  s.open_sys_log(program, 3, 8);
  s.open = true;
  return 0;
}

int NuvixwebsvLog_PutMsg(int level, const char* program, const char* message_id, const char* message_type,
                         const char* text) {
  log_state& s = g_log;
  if (!s.open) return -1;
  // A level-0 message goes to the system log first and then to the trace file as well. If setting
  // the source or writing to the system log fails, the trace file gets nothing.
  if (level == 0) {
    s.open_sys_log(program, 3, 8);
    if (s.set_event_source(s.event_source.c_str()) != 0) return -1;
    const std::string line = std::string(message_id) + " " + text;
    if (s.put_to_sys_log(syslog_severity(message_id), line.c_str()) != 0) return -1;
  }
  s.set_file_threshold(level);
  const std::string thread_id = format_thread_id(static_cast<unsigned long>(::syscall(SYS_gettid)));
  return s.put(level, program, thread_id.c_str(), message_id, message_type, text) == 0 ? 0 : -1;
}

int close_command_log() {
  log_state& s = g_log;
  // Null when the log was never opened, so closing is then harmless. The call has to precede
  // s.sys.free(), because the function lives in that library.
  if (s.close_sys_log != nullptr) s.close_sys_log();
  s.t.free();
  s.sys.free();
  g_log = log_state{};
  return 0;
}

int syslog_severity(const char* message_id) {
  // The mark is looked for anywhere in the id, and "-E" wins over "-W": ZVCS06922-E gives 3,
  // ZVCS06920-W gives 4.
  if (std::strstr(message_id, "-E") != nullptr) return 3;
  if (std::strstr(message_id, "-W") != nullptr) return 4;
  return 6;
}

std::string format_thread_id(unsigned long id) {
  char text[24];
  // Eight digits are the minimum width, not a limit: 4660 gives 00001234, and a larger id may take
  // up to 16 digits, which still fit in the 24 bytes.
  std::snprintf(text, sizeof text, "%08lX", id);
  return text;
}

}  // namespace nuvix
