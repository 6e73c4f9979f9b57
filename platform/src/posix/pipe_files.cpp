// Claiming a pipe name, removing what ended processes left in the pipes
// folder, and removing this process's pipes when a termination signal ends
// it.
//
// The rule that keeps a living instance safe: its lock file carries its name
// and its lock from before its socket is bound until after the socket is
// removed. Whoever removes files holds the lock file's lock and has checked
// that the file is still the one under the name; a lock file that exists
// blocks every new claim of the name, so between that check and the removal
// no instance can appear under it.
#include "posix/pipe_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/pipe.h"

namespace winenv {
namespace detail {
namespace {

constexpr std::string_view lock_suffix = ".lock";

// A claim that finds the name's lock held tries again this often, a short
// pause apart: another process may be removing a leftover for a moment.
constexpr int held_lock_tries = 5;
constexpr auto held_lock_pause = std::chrono::milliseconds(2);
// A bound on the whole claim, should files keep vanishing under it.
constexpr int claim_tries = 100;

bool try_lock(int fd) {
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}

// Whether the open file is still the one under the name (not removed or
// replaced since it was opened).
bool still_named(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// The lock of an existing lock file whose owner has ended, taken; empty for
// a living owner, a file gone meanwhile, or one not ours to open.
Descriptor lock_abandoned(const std::string& lock_path) {
  Descriptor fd(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && try_lock(fd.get()) && still_named(fd.get(), lock_path))
    return fd;
  return {};
}

// Removes an ended instance's files under its lock, then lets the lock go:
// the socket first, so that a socket is never without its lock file.
void remove_locked(const std::string& socket_path, Descriptor lock) {
  ::unlink(socket_path.c_str());
  ::unlink((socket_path + std::string(lock_suffix)).c_str());
  lock.reset();
}

// This process's instances, for the signal handler: only a state that is
// always lock-free and fixed-size paths, which a handler may read.
struct live_pipe {
  std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 in use
  char socket[sizeof(sockaddr_un{}.sun_path)] = {};
  char lock[sizeof(sockaddr_un{}.sun_path) + lock_suffix.size()] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int free_entry = 0;
constexpr int busy_entry = 1;
constexpr int used_entry = 2;

live_pipe live_pipes[16];

void remove_live_pipes_and_end(int signal_number) {
  const int saved = errno;
  for (auto& entry : live_pipes) {
    if (entry.state.load(std::memory_order_acquire) != used_entry) continue;
    ::unlink(entry.socket);
    ::unlink(entry.lock);
  }
  errno = saved;
  // The handler was reset on entry: once it returns, the signal ends the
  // process as it would have without it.
  ::raise(signal_number);
}

}  // namespace

Descriptor claim_pipe_name(const std::string& socket_path) {
  const std::string lock_path = socket_path + std::string(lock_suffix);
  int held = 0;
  for (int attempt = 0; attempt < claim_tries; ++attempt) {
    Descriptor fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
      set_last_error(errno == EACCES || errno == EPERM ? error_access_denied : error_from_errno(errno));
      return {};
    }
    if (try_lock(fd.get())) {
      if (still_named(fd.get(), lock_path)) return fd;
      continue;  // removed as a leftover just before the lock was taken
    }
    const int error = errno;
    fd.reset();
    if (error != EAGAIN && error != EACCES) {
      set_last_error(error_from_errno(error));
      return {};
    }
    if (++held >= held_lock_tries) {
      set_last_error(error_pipe_busy);
      return {};
    }
    std::this_thread::sleep_for(held_lock_pause);
  }
  set_last_error(error_pipe_busy);
  return {};
}

void remove_abandoned_pipes(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= lock_suffix.size() || !name.ends_with(lock_suffix)) continue;
    const std::string lock_path = folder + "/" + std::string(name);
    Descriptor lock = lock_abandoned(lock_path);
    if (lock) remove_locked(lock_path.substr(0, lock_path.size() - lock_suffix.size()), std::move(lock));
  }
  ::closedir(dir);
}

void note_live_pipe(const std::string& socket_path) {
  for (auto& entry : live_pipes) {
    if (socket_path.size() >= sizeof entry.socket) return;
    int expected = free_entry;
    if (!entry.state.compare_exchange_strong(expected, busy_entry)) continue;
    std::memcpy(entry.socket, socket_path.c_str(), socket_path.size() + 1);
    std::memcpy(entry.lock, socket_path.c_str(), socket_path.size());
    std::memcpy(entry.lock + socket_path.size(), lock_suffix.data(), lock_suffix.size());
    entry.lock[socket_path.size() + lock_suffix.size()] = '\0';
    entry.state.store(used_entry, std::memory_order_release);
    return;
  }
}

void forget_live_pipe(const std::string& socket_path) {
  for (auto& entry : live_pipes) {
    if (entry.state.load(std::memory_order_acquire) != used_entry || socket_path != entry.socket) continue;
    int expected = used_entry;
    if (entry.state.compare_exchange_strong(expected, busy_entry)) entry.state.store(free_entry);
    return;
  }
}

}  // namespace detail

void remove_pipes_on_termination_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    // A signal the process was started to ignore stays ignored.
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = detail::remove_live_pipes_and_end;
    handler.sa_flags = SA_RESETHAND;
    sigemptyset(&handler.sa_mask);
    ::sigaction(signal_number, &handler, nullptr);
  }
}

}  // namespace winenv
