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
#include <vector>

#include "core_state.h"
#include "log_state.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_control.h"
#include "pmxadmcore/ap_log.h"
#include "service.h"
#include "settings.h"
#include "winenv/process.h"

extern "C" {
AP_DECLARE_DATA int pmx_processing_install_cmd = 0;
AP_DECLARE_DATA int real_exit_code = 2;
}

namespace pmxadm {
namespace {

constexpr int stop_wait_milliseconds = 60000;
constexpr int start_wait_milliseconds = 30000;

apr_status_t release_pid_file(void* /*data*/) {
  core_state& state = core();
  if (state.pid_fd >= 0) {
    ::unlink(state.pid_file.c_str());
    ::close(state.pid_fd);
    state.pid_fd = -1;
    state.pid_file.clear();
  }
  return APR_SUCCESS;
}

bool is_signal_word(const char* word) {
  static const char* const words[] = {"start",   "restart", "stop",      "shutdown",
                                      "install", "config",  "uninstall", "runservice"};
  for (const char* known : words) {
    if (std::strcmp(word, known) == 0) return true;
  }
  return false;
}

// -k start: the process forks; the child goes on to serve, the parent waits
// until the child reports that it serves (or ends) and reports that.
int start_in_background(int* exit_status) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "could not start the server");
    *exit_status = 1;
    return 1;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "could not start the server");
    *exit_status = 1;
    return 1;
  }
  if (child == 0) {
    ::close(ready[0]);
    ::setsid();
    core().ready_fd = ready[1];
    return 0;
  }
  ::close(ready[1]);
  pollfd wait{ready[0], POLLIN, 0};
  char byte = 0;
  const bool up = ::poll(&wait, 1, start_wait_milliseconds) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (up) {
    std::printf("%s: server started (pid %d)\n", ap_server_argv0, static_cast<int>(child));
    std::fflush(stdout);
  } else {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, nullptr,
                 "%s: the server did not start; see the messages above and the error log", ap_server_argv0);
  }
  *exit_status = up ? 0 : 1;
  return 1;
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

int running_server(const std::string& host_path) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held ? static_cast<int>(probe.l_pid) : 0;
}

bool hold_pid_file(const std::string& host_path, apr_pool_t* process_pool) {
  core_state& state = core();
  if (state.pid_fd >= 0 && state.pid_file == host_path) return true;
  if (host_path.empty()) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, nullptr, "the PidFile names no drive of this machine");
    return false;
  }
  const int fd = ::open(host_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "could not create the PidFile %s",
                 host_path.c_str());
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    ::close(fd);
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, nullptr,
                 "another server (pid %d) is running with the PidFile %s", running_server(host_path),
                 host_path.c_str());
    return false;
  }
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    const int error = errno;
    ::close(fd);
    ::unlink(host_path.c_str());
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, error, nullptr, "could not write the PidFile %s",
                 host_path.c_str());
    return false;
  }
  if (state.pid_fd >= 0) {
    release_pid_file(nullptr);  // the PidFile moved with a restart
  } else {
    apr_pool_cleanup_register(process_pool, nullptr, release_pid_file, apr_pool_cleanup_null);
  }
  state.pid_fd = fd;
  state.pid_file = host_path;
  return true;
}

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
  const int pid = running_server(pid_file);
  if (signal == "start" || (signal == "restart" && pid == 0)) {
    if (pid != 0) {
      std::printf("%s: a server is already running (pid %d)\n", ap_server_argv0, pid);
      *exit_status = 0;
      return 1;
    }
    if (signal == "restart") std::printf("%s: no server was running; starting one\n", ap_server_argv0);
    return start_in_background(exit_status);
  }
  if (pid == 0) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, nullptr,
                 "%s: no server is running (no live server holds the PidFile %s)", ap_server_argv0, pid_file.c_str());
    *exit_status = 1;
    return 1;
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
  if (state.ready_fd < 0) return;
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(error_log_fd() >= 0 ? error_log_fd() : null_fd, 2);
    ::close(null_fd);
  }
  const char byte = '1';
  (void)!::write(state.ready_fd, &byte, 1);
  ::close(state.ready_fd);
  state.ready_fd = -1;
}

}  // namespace pmxadm
