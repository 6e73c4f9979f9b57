#include "pid_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <utility>

#include "core_state.h"
#include "pmxadmcore/ap_log.h"
#include "winenv/descriptor.h"

namespace pmxadm {
namespace {

constexpr int always = APLOG_STARTUP | APLOG_EMERG;

// A server writes its id right after taking the lock; a reader that finds
// the file locked but still empty looks again for a moment.
constexpr int id_reads = 200;
constexpr auto id_read_pause = std::chrono::milliseconds(5);

// How often the lock is tried again when the file was removed (by the server
// that held it, at its end) between the open and the lock.
constexpr int lock_attempts = 20;

struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

bool is_regular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// O_NONBLOCK: opening a FIFO that slipped in never waits for a writer.
winenv::Descriptor open_regular(const std::string& host_path, int flags, bool& not_regular) {
  not_regular = false;
  winenv::Descriptor fd(::open(host_path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (!fd) {
    not_regular = errno == ELOOP || errno == ENXIO || errno == EISDIR;
    return {};
  }
  if (!is_regular(fd.get())) {
    not_regular = true;
    return {};
  }
  return fd;
}

// The id the file holds: a positive number ended by a line feed, else 0.
int read_pid(int fd) {
  char text[32];
  const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
  if (length < 2 || text[length - 1] != '\n') return 0;
  long value = 0;
  for (ssize_t i = 0; i + 1 < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) return 0;
  }
  return static_cast<int>(value);
}

bool locked_by_other(int fd) {
  struct flock probe = whole_file(F_WRLCK);
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

apr_status_t release_pid_file(void* /*data*/) {
  core_state& state = core();
  if (state.pid_fd) {
    if (names_same_file(state.pid_fd.get(), state.pid_file)) ::unlink(state.pid_file.c_str());
    state.pid_fd.reset();
    state.pid_file.clear();
  }
  return APR_SUCCESS;
}

bool log_lock_failure(pid_lock result, const std::string& host_path) {
  switch (result) {
    case pid_lock::held_by_other:
      ap_log_error(APLOG_MARK, always, 0, nullptr, "another server (pid %d) is running with the PidFile %s",
                   running_server(host_path), host_path.c_str());
      break;
    case pid_lock::not_regular:
      ap_log_error(APLOG_MARK, always, 0, nullptr, "the PidFile %s is not a regular file", host_path.c_str());
      break;
    default:
      ap_log_error(APLOG_MARK, always, errno, nullptr, "could not create the PidFile %s", host_path.c_str());
  }
  return false;
}

}  // namespace

bool names_same_file(int fd, const std::string& host_path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(host_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool pid_file_place_usable(const std::string& host_path) {
  struct stat info {};
  return ::lstat(host_path.c_str(), &info) != 0 || S_ISREG(info.st_mode);  // absent: created when taken
}

pid_lock lock_pid_file(const std::string& host_path, winenv::Descriptor& fd) {
  fd.reset();
  for (int attempt = 0; attempt < lock_attempts; ++attempt) {
    if (!pid_file_place_usable(host_path)) return pid_lock::not_regular;
    bool not_regular = false;
    winenv::Descriptor opened = open_regular(host_path, O_RDWR | O_CREAT, not_regular);
    if (!opened) return not_regular ? pid_lock::not_regular : pid_lock::failed;
    struct flock lock = whole_file(F_WRLCK);
    if (::fcntl(opened.get(), F_OFD_SETLK, &lock) != 0) {
      const int error = errno;
      opened.reset();
      if (error == EAGAIN || error == EACCES) return pid_lock::held_by_other;
      errno = error;
      return pid_lock::failed;
    }
    // A lock on a removed file keeps nobody out.
    if (names_same_file(opened.get(), host_path)) {
      fd = std::move(opened);
      return pid_lock::taken;
    }
  }
  errno = EAGAIN;
  return pid_lock::failed;
}

int running_server(const std::string& host_path) {
  if (!pid_file_place_usable(host_path)) return 0;
  bool not_regular = false;
  const winenv::Descriptor fd = open_regular(host_path, O_RDONLY, not_regular);
  if (!fd) return 0;
  int pid = 0;
  for (int attempt = 0; attempt < id_reads && locked_by_other(fd.get()); ++attempt) {
    if ((pid = read_pid(fd.get())) > 0) break;
    std::this_thread::sleep_for(id_read_pause);
  }
  return pid;
}

bool write_pid(int fd, int pid) {
  const std::string text = std::to_string(pid) + "\n";
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

bool hold_pid_file(const std::string& host_path, apr_pool_t* process_pool) {
  core_state& state = core();
  const bool held = state.pid_fd && names_same_file(state.pid_fd.get(), host_path);
  if (held && state.pid_file_registered) {
    state.pid_file = host_path;
    return true;
  }
  if (host_path.empty()) {
    ap_log_error(APLOG_MARK, always, 0, nullptr, "the PidFile names no drive of this machine");
    return false;
  }
  // Held but not registered: the lock taken by the command that started
  // this process in the background.
  winenv::Descriptor fd = held ? std::move(state.pid_fd) : winenv::Descriptor();
  if (!held) {
    if (const pid_lock result = lock_pid_file(host_path, fd); result != pid_lock::taken)
      return log_lock_failure(result, host_path);
  }
  if (!write_pid(fd.get(), static_cast<int>(::getpid()))) {
    const int error = errno;
    ::unlink(host_path.c_str());
    fd.reset();
    ap_log_error(APLOG_MARK, always, error, nullptr, "could not write the PidFile %s", host_path.c_str());
    return false;
  }
  if (!held && state.pid_fd) release_pid_file(nullptr);  // the PidFile moved with a restart
  if (!state.pid_file_registered) {
    apr_pool_cleanup_register(process_pool, nullptr, release_pid_file, apr_pool_cleanup_null);
    state.pid_file_registered = true;
  }
  state.pid_fd = std::move(fd);
  state.pid_file = host_path;
  return true;
}

}  // namespace pmxadm
