// Processes through process descriptors (pidfd).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "file_common.h"
#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/path.h"
#include "winenv/process.h"

namespace winenv {
namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfd_send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// A process descriptor becomes readable when its process ends, whether or not it is a child. The
// zero timeout makes this a check that does not wait.
bool has_ended(const Process& process) {
  struct pollfd entry {
    process.native(), POLLIN, 0
  };
  return ::poll(&entry, 1, 0) == 1;
}

// Reaps a child that has ended and keeps its exit code.
void collect_child(Process& process) {
  // A child can be reaped only once, so a code already kept is final. For a process that is not a
  // child, waitpid would only fail.
  if (!process.is_child() || process.exit_code) return;
  int status = 0;
  const pid_t got = ::waitpid(static_cast<pid_t>(process.id()), &status, WNOHANG);
  if (got <= 0) return;
  // A kill by terminate_process reports the code its caller asked for. If the child exited by
  // itself before the signal took effect, its real code counts. Other signals give 128 plus their
  // number, as in a shell: SIGSEGV, 11, gives 139.
  if (process.terminated_with && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    process.exit_code = *process.terminated_with;
  } else if (WIFEXITED(status)) {
    process.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else {
    process.exit_code = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
}

// The host file to run: a path as given, a bare name along PATH.
bool resolve_program(const std::string& application, std::string& host) {
  if (find_path_separator(application) != std::string::npos) {
    if (!to_host_path(application, host)) return false;
  } else {
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    host.clear();
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      // An empty entry in PATH means the current directory: "/bin:" is searched as "/bin" and then
      // ".".
      const std::string candidate = (end > start ? list.substr(start, end - start) : ".") + "/" + application;
      if (::access(candidate.c_str(), X_OK) == 0) {
        host = candidate;
        break;
      }
      start = end + 1;
    }
    if (host.empty()) {
      set_last_error(error_file_not_found);
      return false;
    }
  }
  // A program given as a path is only checked for existence here. One that may not be executed
  // fails later in the child's execve, and create_process reports that.
  if (::access(host.c_str(), F_OK) != 0) {
    posix::set_error_for_path(host, errno);
    return false;
  }
  return true;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void start_child(const process_start& start, const char* program, char* const* argv, char* const* envp,
                              const char* directory, int report_fd, pid_t parent) {
  // The parent may have ended before the death signal was asked for.
  if (start.ends_with_parent && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) ::_exit(127);
  ::signal(SIGPIPE, SIG_DFL);  // a program of this one's may have set it aside
  const int streams[3] = {start.standard_input, start.standard_output, start.standard_error};
  for (int i = 0; i < 3; ++i) {
    // A negative number leaves the stream as inherited. The copy made by dup2 does not carry the
    // close-on-exec flag, so it stays open in the new program.
    if (streams[i] >= 0 && streams[i] != i && ::dup2(streams[i], i) < 0) {
      const int error = errno;
      (void)!::write(report_fd, &error, sizeof error);
      ::_exit(127);
    }
  }
  if (!start.inherit_handles) {
    // Everything above the standard streams is closed except report_fd, which must still carry an
    // error: with report_fd 7 these calls close 3 to 6 and then 8 upwards. With 3 the first range
    // would be empty, so it is skipped.
    if (report_fd > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(report_fd - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(report_fd + 1), ~0u, 0u);
  }
  if (directory != nullptr && ::chdir(directory) != 0) {
    const int error = -errno;  // negative: the directory failed, not the program
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
  }
  ::execve(program, argv, envp);
  const int error = errno;
  (void)!::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

Process::~Process() { close(); }

Process::Process(Process&& other) noexcept
    : exit_code(other.exit_code),
      terminated_with(other.terminated_with),
      pidfd_(std::move(other.pidfd_)),
      id_(other.id_),
      is_child_(other.is_child_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close();
    exit_code = other.exit_code;
    terminated_with = other.terminated_with;
    pidfd_ = std::move(other.pidfd_);
    id_ = other.id_;
    is_child_ = other.is_child_;
  }
  return *this;
}

void Process::close() {
  // A child that has ended is reaped here so that it does not stay behind as a zombie. One that is
  // still running is neither waited for nor stopped.
  if (!pidfd_) return;
  if (has_ended(*this)) collect_child(*this);
  pidfd_.reset();
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Process open_process(std::uint32_t id) {
  const auto pid = static_cast<pid_t>(id);
  // kill gives zero and negative numbers a meaning of their own, such as process groups. An id
  // above 0x7FFFFFFF turns negative in the cast and is refused here as well.
  if (pid <= 0) {
    set_last_error(error_invalid_parameter);
    return {};
  }
  // Signal 0 delivers nothing; it only tests that the process exists and that this one may signal
  // it.
  if (::kill(pid, 0) != 0) {
    set_last_error(errno == EPERM ? error_access_denied : error_invalid_parameter);
    return {};
  }
  const int fd = pidfd_open(pid);
  if (fd < 0) {
    set_last_error(errno == ESRCH ? error_invalid_parameter : error_from_errno(errno));
    return {};
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // A child of ours opened by id is still ours to reap.
  siginfo_t info{};
  // WNOWAIT leaves an ended child to be reaped later by collect_child, and WNOHANG lets the call
  // succeed for one still running. For a process that is not a child, waitid fails.
  const bool is_child = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
  return Process(fd, id, is_child);
}

std::uint32_t wait_for_process(Process& process, std::uint32_t milliseconds) {
  if (!process.valid()) {
    set_last_error(error_invalid_handle);
    return wait_failed;
  }
  struct pollfd entry {
    process.native(), POLLIN, 0
  };
  // poll takes a signed int, so longer waits are cut to 0x7FFFFFFF ms, about 24 days; a larger
  // value would turn negative and wait for ever.
  const int timeout =
      milliseconds == infinite ? -1 : static_cast<int>(std::min<std::uint32_t>(milliseconds, 0x7FFFFFFF));
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      set_last_error_from_errno();
      return wait_failed;
    }
    if (ready == 0) return wait_timeout;
    collect_child(process);
    return wait_object_0;
  }
}

// Returns once the signal is sent, which may be before the process is gone; wait_for_process tells
// when it is. A process that has already ended gives error_access_denied, and its exit code is
// left as it was.
bool terminate_process(Process& process, std::uint32_t exit_code) {
  if (!process.valid()) {
    set_last_error(error_invalid_handle);
    return false;
  }
  if (has_ended(process)) {
    set_last_error(error_access_denied);
    return false;
  }
  if (pidfd_send_signal(process.native(), SIGKILL) != 0) {
    set_last_error(errno == EPERM || errno == ESRCH ? error_access_denied : error_from_errno(errno));
    return false;
  }
  // Stored only after the signal was sent, because collect_child and get_exit_code_process take it
  // as the exit code of a killed process.
  process.terminated_with = exit_code;
  return true;
}

bool get_exit_code_process(Process& process, std::uint32_t& code) {
  if (!process.valid()) {
    set_last_error(error_invalid_handle);
    return false;
  }
  if (!has_ended(process)) {
    // A running process is a success with the code still_active, so a program that really exits
    // with that value looks as if it were running.
    code = still_active;
    return true;
  }
  collect_child(process);
  if (process.exit_code) {
    code = *process.exit_code;
    return true;
  }
  // The exit status of a process that is not a child cannot be collected, so the code given to
  // terminate_process is the best answer. Without one, the call fails.
  if (process.terminated_with) {
    code = *process.terminated_with;
    return true;
  }
  set_last_error(error_not_supported);
  return false;
}

// This holds for the whole process. An ignored signal stays ignored across exec, which is why
// start_child restores the default.
void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

Process create_process(const process_start& start) {
  std::string program;
  if (!resolve_program(start.application, program)) return {};
  std::string directory;
  if (!start.current_directory.empty() && !to_host_path(start.current_directory, directory)) return {};

  // Everything the child needs is built before fork.
  std::vector<std::string> argument_text;
  argument_text.push_back(start.application);
  argument_text.insert(argument_text.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  argv.reserve(argument_text.size() + 1);
  // argv points into these strings, so argument_text must not change or go away before the child
  // has called execve. The same holds for envp and environment_text.
  for (auto& text : argument_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_text = start.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  envp.reserve(environment_text.size() + 1);
  for (auto& text : environment_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  // No environment means that the child inherits this process's own; an empty list means that it
  // starts with no variables at all.
  char* const* environment = start.environment ? envp.data() : environ;

  // The child writes errno here if it cannot become the program; the exec
  // closes its end, so a read of nothing means the program runs.
  Descriptor report;
  Descriptor report_write;
  if (!open_pipe(report, report_write)) return {};
  // Taken before fork so that the child can compare it with getppid and notice a parent that ended
  // in between.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    set_last_error_from_errno();
    return {};
  }
  if (pid == 0) {
    report.reset();
    start_child(start, program.c_str(), argv.data(), environment, directory.empty() ? nullptr : directory.c_str(),
                report_write.get(), parent);
  }
  // As long as this process kept its own copy of the write end, the read below would not see the
  // end of the pipe after a successful exec and would block.
  report_write.reset();
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  report.reset();
  // A complete number means that the child did not become the program. It exits right after
  // writing, so waiting for it is short and leaves no zombie. A negative number stands for the
  // directory: -2 is ENOENT from chdir, while 2 is ENOENT for the program or a stream.
  if (got == sizeof child_error) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (child_error < 0) {
      set_last_error(error_directory);
    } else if (child_error == ENOENT) {
      set_last_error(error_file_not_found);
    } else if (child_error == ENOEXEC) {
      set_last_error(error_bad_exe_format);
    } else {
      set_last_error_from_errno(child_error);
    }
    return {};
  }
  const int fd = pidfd_open(pid);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Process(fd, static_cast<std::uint32_t>(pid), true);
}

}  // namespace winenv
