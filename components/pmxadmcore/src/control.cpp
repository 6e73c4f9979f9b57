#include "control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <apr_strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core_state.h"
#include "log_state.h"
#include "pid_file.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_control.h"
#include "pmxadmcore/ap_log.h"
#include "service.h"
#include "settings.h"
#include "winenv/descriptor.h"
#include "winenv/process.h"

extern "C" {
AP_DECLARE_DATA int pmx_processing_install_cmd = 0;
AP_DECLARE_DATA int real_exit_code = 2;
}

namespace pmxadm {
namespace {

constexpr int always = APLOG_STARTUP | APLOG_EMERG;
constexpr int stop_wait_milliseconds = 60000;
constexpr int start_wait_milliseconds = 30000;
// Attempts to take a pid file whose holders keep ending in between.
constexpr int lock_attempts = 3;

bool is_signal_word(const char* word) {
  static const char* const words[] = {"start",   "restart", "stop",      "shutdown",
                                      "install", "config",  "uninstall", "runservice"};
  for (const char* known : words) {
    if (std::strcmp(word, known) == 0) return true;
  }
  return false;
}

int report_running(int pid, int* exit_status) {
  std::printf("%s: a server is already running (pid %d)\n", ap_server_argv0, pid);
  *exit_status = 0;
  return 1;
}

int fail(int* exit_status) {
  *exit_status = 1;
  return 1;
}

// Takes the pid file's lock for the server about to be started; false with
// the answer given when it cannot be taken.
bool take_pid_file(const std::string& pid_file, winenv::Descriptor& fd, int* exit_status) {
  if (pid_file.empty()) {
    ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: the PidFile names no drive of this machine", ap_server_argv0);
    fail(exit_status);
    return false;
  }
  for (int attempt = 0; attempt < lock_attempts; ++attempt) {
    switch (lock_pid_file(pid_file, fd)) {
      case pid_lock::taken:
        return true;
      case pid_lock::held_by_other:
        if (const int pid = running_server(pid_file); pid != 0) {
          report_running(pid, exit_status);
          return false;
        }
        continue;  // its holder ended meanwhile
      case pid_lock::not_regular:
        ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: the PidFile %s is not a regular file", ap_server_argv0,
                     pid_file.c_str());
        fail(exit_status);
        return false;
      case pid_lock::failed:
        ap_log_error(APLOG_MARK, always, errno, nullptr, "%s: could not create the PidFile %s", ap_server_argv0,
                     pid_file.c_str());
        fail(exit_status);
        return false;
    }
  }
  ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: the PidFile %s is locked by a process that names no server",
               ap_server_argv0, pid_file.c_str());
  fail(exit_status);
  return false;
}

// -k start: the command takes the pid file's lock before anything else, so
// of several commands started at once one goes on and the others find the
// server it starts. It then forks: the child shares the lock (the same open
// file) and goes on to serve; the parent names the child in the file, waits
// until the child reports that it serves (or ends), and reports that.
int start_in_background(const std::string& pid_file, int* exit_status) {
  winenv::Descriptor locked;
  if (!take_pid_file(pid_file, locked, exit_status)) return 1;
  std::fflush(stdout);  // or the child would write it once more
  winenv::Descriptor ready;
  winenv::Descriptor ready_write;
  const pid_t child = winenv::open_pipe(ready, ready_write) ? ::fork() : -1;
  if (child < 0) {
    ap_log_error(APLOG_MARK, always, errno, nullptr, "could not start the server");
    ready.reset();
    ready_write.reset();
    ::unlink(pid_file.c_str());
    locked.reset();
    return fail(exit_status);
  }
  if (child == 0) {
    ready.reset();
    ::setsid();
    core().ready_fd = std::move(ready_write);
    core().pid_fd = std::move(locked);
    core().pid_file = pid_file;
    return 0;
  }
  ready_write.reset();
  write_pid(locked.get(), static_cast<int>(child));
  pollfd wait{ready.get(), POLLIN, 0};
  char byte = 0;
  const int waited = ::poll(&wait, 1, start_wait_milliseconds);
  const ssize_t got = waited == 1 ? ::read(ready.get(), &byte, 1) : -1;
  ready.reset();
  // A child that ended without serving leaves no pid file behind; one still
  // starting keeps it.
  if (got == 0 && names_same_file(locked.get(), pid_file)) ::unlink(pid_file.c_str());
  locked.reset();
  if (got == 1) {
    std::printf("%s: server started (pid %d)\n", ap_server_argv0, static_cast<int>(child));
    std::fflush(stdout);
    *exit_status = 0;
    return 1;
  }
  ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: the server did not start; see the messages above and the error log",
               ap_server_argv0);
  return fail(exit_status);
}

int stop_server(int pid, const std::string& pid_file, int* exit_status) {
  winenv::Process process = winenv::open_process(static_cast<std::uint32_t>(pid));
  if (!process || ::kill(pid, SIGTERM) != 0) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "%s: could not signal the server (pid %d)",
                 ap_server_argv0, pid);
    *exit_status = 1;
    return 1;
  }
  if (winenv::wait_for_process(process, stop_wait_milliseconds) != winenv::wait_object_0 &&
      running_server(pid_file) == pid) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, nullptr,
                 "%s: the server (pid %d) did not stop within %d seconds", ap_server_argv0, pid,
                 stop_wait_milliseconds / 1000);
    *exit_status = 1;
    return 1;
  }
  std::printf("%s: server (pid %d) stopped\n", ap_server_argv0, pid);
  *exit_status = 0;
  return 1;
}

}  // namespace

void rewrite_args(process_rec* process) {
  core_state& state = core();
  std::vector<const char*> kept;
  for (int i = 0; i < process->argc; ++i) {
    const char* arg = process->argv[i];
    if (i > 0 && std::strcmp(arg, "-w") == 0) continue;  // no console window to hold open here
    if (i > 0 && (std::strcmp(arg, "-k") == 0 || std::strcmp(arg, "-n") == 0) && i + 1 < process->argc) {
      const char* value = process->argv[i + 1];
      if (arg[1] == 'k' && !is_signal_word(value)) {
        kept.push_back(arg);  // left for the option parser, which gives the usage text
        continue;
      }
      (arg[1] == 'k' ? state.signal : state.service_name) = value;
      ++i;
      continue;
    }
    kept.push_back(arg);
  }
  if (state.signal == "install" || state.signal == "config" || state.signal == "uninstall")
    pmx_processing_install_cmd = 1;
  // -n: an installed service's start arguments come first, so the command
  // line can still change them.
  std::vector<const char*> stored;
  if (!state.service_name.empty() && state.signal != "install") {
    for (const auto& argument : service_start_arguments(state.service_name))
      stored.push_back(apr_pstrdup(process->pool, argument.c_str()));
  }
  kept.insert(kept.begin() + 1, stored.begin(), stored.end());
  const bool unchanged = static_cast<int>(kept.size()) == process->argc && stored.empty();
  if (unchanged) return;
  auto** argv = static_cast<const char**>(apr_palloc(process->pool, (kept.size() + 1) * sizeof(char*)));
  for (std::size_t i = 0; i < kept.size(); ++i) argv[i] = kept[i];
  argv[kept.size()] = nullptr;
  process->argc = static_cast<int>(kept.size());
  process->argv = argv;
}

int signal_server(int* exit_status, apr_pool_t* /*pconf*/) {
  const core_state& state = core();
  const std::string& signal = state.signal;
  if (signal.empty() || signal == "runservice") return 0;
  if (signal == "install" || signal == "config" || signal == "uninstall") {
    *exit_status = run_service_command(signal, state.service_name, *state.settings);
    return 1;
  }
  const std::string& pid_file = state.settings->pid_file_host;
  // A FIFO there would block the look at it for ever.
  if (!pid_file_place_usable(pid_file)) {
    ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: the PidFile %s is not a regular file", ap_server_argv0,
                 pid_file.c_str());
    return fail(exit_status);
  }
  const int pid = running_server(pid_file);
  if (signal == "start" || (signal == "restart" && pid == 0)) {
    if (pid != 0) return report_running(pid, exit_status);
    if (signal == "restart") std::printf("%s: no server was running; starting one\n", ap_server_argv0);
    return start_in_background(pid_file, exit_status);
  }
  if (pid == 0) {
    ap_log_error(APLOG_MARK, always, 0, nullptr, "%s: no server is running (no live server holds the PidFile %s)",
                 ap_server_argv0, pid_file.c_str());
    return fail(exit_status);
  }
  if (signal == "restart") {
    if (::kill(pid, SIGHUP) != 0) {
      ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "%s: could not signal the server (pid %d)",
                   ap_server_argv0, pid);
      *exit_status = 1;
      return 1;
    }
    std::printf("%s: server (pid %d) asked to restart gracefully\n", ap_server_argv0, pid);
    *exit_status = 0;
    return 1;
  }
  return stop_server(pid, pid_file, exit_status);  // stop, shutdown
}

void report_ready() {
  core_state& state = core();
  if (!state.ready_fd) return;
  if (const winenv::Descriptor null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC)); null_fd) {
    ::dup2(null_fd.get(), 0);
    ::dup2(null_fd.get(), 1);
    ::dup2(error_log_fd() >= 0 ? error_log_fd() : null_fd.get(), 2);
  }
  const char byte = '1';
  (void)!::write(state.ready_fd.get(), &byte, 1);
  state.ready_fd.reset();
}

}  // namespace pmxadm
