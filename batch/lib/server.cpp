/*
 * Decides whether a batch server runs by trying to lock the first byte of its lock file, and gives
 * callers a process handle to watch or terminate. The lookup reads the id from the file, enables
 * the debug privilege and only then opens the process. The watching and stopping functions work on
 * that handle alone, so they need a successful lookup first. System call failures are reported
 * with fixed numbers that appear as "line" in the message; they are part of the output and do not
 * follow the layout of this code.
 */
#include "server.h"

#include <cstdlib>
#include <cstring>

#include "catalogue.h"
#include "home.h"
#include "message.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/lock.h"
#include "winenv/privilege.h"

namespace batch {
namespace {

constexpr std::size_t lock_path_limit = 512;

}  // namespace

// A path over 512 characters is cut, not refused, so callers get no failure from here.
std::string rti_server_lock_file(const std::string& ejb_home, const std::string& server) {
  std::string path = ejb_home + "\\spool\\" + server + "\\Quorv_RT_EJBServer.lock";
  if (path.size() > lock_path_limit) path.resize(lock_path_limit);
  return path;
}

// Only the enable bit of the attributes is looked at; without it the privilege is turned off.
int rti_adjust_privileges(const char* name, std::uint32_t attributes) {
  // The process token always opens here: the privileges are the process's own.
  winenv::privilege which;
  if (!winenv::lookup_privilege_value(name, which)) {
    rti_report_system_call("LookupPrivilegeValue", winenv::last_error(), 94, "rti_adjust_privileges");
    return -1;
  }
  const bool adjusted = winenv::adjust_privilege(which, (attributes & se_privilege_enabled) != 0);
  // The call can succeed without granting the privilege and tells so only through the last error
  // (1300), so the error is read at once and checked even on success.
  const std::uint32_t error = winenv::last_error();
  if (!adjusted || error != winenv::error_success) {
    rti_report_system_call("AdjustTokenPrivileges", error, 121, "rti_adjust_privileges");
    return -1;
  }
  return 0;
}

// The two outputs are written only when 0 is returned.
int rti_get_server_pid(const char* server, std::uint32_t* pid, winenv::Process* process) {
  if (server == nullptr || pid == nullptr || process == nullptr) return -1;
  const std::string home = get_ejb_home();
  if (home.empty()) return -1;
  const std::string path = rti_server_lock_file(home, server);
  // Write sharing is needed because a running server keeps the file open for writing.
  winenv::File file = winenv::open_file(path, winenv::generic_read, winenv::share_read | winenv::share_write,
                                        winenv::disposition::open_existing);
  if (!file) {
    const std::uint32_t error = winenv::last_error();
    if (error == winenv::error_file_not_found || error == winenv::error_path_not_found) return 1;
    rti_report_system_call("CreateFile", error, 371, "rti_get_server_pid");
    return -1;
  }
  // The attempt must not wait, since a running server keeps its lock. A lock gained here goes away
  // when the file is closed on return.
  if (winenv::lock_file(file, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately)) {
    return 1;  // nobody holds the file: a leftover of a server that is gone
  }
  if (winenv::last_error() != winenv::error_lock_violation) {
    rti_report_system_call("LockFileEx", winenv::last_error(), 390, "rti_get_server_pid");
    return -1;
  }
  // One byte is kept back so that the text always ends in zero for atoi.
  char text[32] = {};
  std::size_t got = 0;
  if (!winenv::read_file(file, text, sizeof text - 1, got)) {
    rti_report_system_call("ReadFile", winenv::last_error(), 408, "rti_get_server_pid");
    return -1;
  }
  // A server holds the file before it can take requests and writes its id
  // once it can: an empty file is a server still starting, not yet there.
  if (got == 0) return 1;
  // Parsing stops at the line end, so "4242\r\n" gives 4242; "garbage" gives 0.
  const int number = std::atoi(text);
  if (rti_adjust_privileges("SeDebugPrivilege", se_privilege_enabled) != 0) {
    rti_print_message(stderr, msg::server_inaccessible, server, "Permission denied", "btbatch(427)", -1);
    return -1;
  }
  // A text without a positive number names no process (never a process group).
  winenv::Process opened = winenv::open_process(number > 0 ? static_cast<std::uint32_t>(number) : 0u);
  if (!opened) {
    const std::uint32_t error = winenv::last_error();
    if (error == winenv::error_access_denied) {
      rti_print_message(stderr, msg::server_inaccessible, server, "Permission denied", "btbatch(441)", 5);
    } else {
      rti_report_system_call("OpenProcess", error, 449, "rti_get_server_pid");
    }
    return -1;
  }
  *pid = static_cast<std::uint32_t>(number);
  *process = std::move(opened);
  return 0;
}

int rti_check_process_down(winenv::Process& process, std::uint32_t /*pid*/, const char* /*server*/) {
  if (!process) return -1;
  const std::uint32_t result = winenv::wait_for_process(process, 1000);
  // An abandoned wait counts as ended too.
  if (result == winenv::wait_object_0 || result == winenv::wait_abandoned) return 1;
  if (result == winenv::wait_timeout) return 0;
  const int line = result == winenv::wait_failed ? 560 : 565;
  rti_report_system_call("WaitForSingleObject", winenv::last_error(), line, "rti_check_process_down");
  return -1;
}

int rti_force_stop_server(winenv::Process& process) {
  if (!process) return -1;
  if (winenv::terminate_process(process, 1)) return 0;
  const std::uint32_t error = winenv::last_error();
  // Terminating a process that has already ended fails with access denied, which therefore counts
  // as stopped.
  if (error == winenv::error_access_denied || error == winenv::error_invalid_handle) return 0;
  rti_report_system_call("TerminateProcess", error, 657, "rti_force_stop_server");
  return -1;
}

}  // namespace batch
