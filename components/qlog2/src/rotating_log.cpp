/*
 * Appends records to numbered files under two locks: a mutex orders the threads sharing one
 * rotating_log, then a lock on the .lck file orders the processes. A successful open has to come
 * before put, since it sets the names, limits and lock descriptor that put relies on. Each put
 * reads the current file number under both locks, moves on if the record would not fit, and opens
 * the log file just for that record. The record text is built beforehand by functions that share
 * none of this state.
 */
#include "rotating_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace qlog2 {
namespace {

// Logs and their lock files are shared by the writers of one account (or
// group) and never writable by others, whatever the umask.
constexpr mode_t log_mode = 0664;

int error_code(int errno_value) {
  switch (errno_value) {
    case ENOENT:
    case ENOTDIR:
      return 2;
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;
    case ENOSPC:
      return 112;
    default:
      return 31;  // a general failure
  }
}

// A write may take only part of the data or be interrupted by a signal, so it goes on from where
// it stopped.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int rotating_log::open(const std::string& host_prefix, int file_size, int file_count, bool* existed) {
  prefix_ = host_prefix;
  file_size_ = file_size;
  file_count_ = file_count < 1 ? 1 : file_count;
  struct stat st {};
  *existed = ::stat(file_name(1).c_str(), &st) == 0;
  lock_fd_ = ::open((prefix_ + ".lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, log_mode);
  if (lock_fd_ < 0) return error_code(errno);
  return 0;
}

rotating_log::~rotating_log() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string rotating_log::file_name(int number) const { return prefix_ + std::to_string(number) + ".log"; }

bool rotating_log::lock() {
  // Zero start and length cover the whole file, and this kind of lock requires l_pid to be 0.
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    if (::fcntl(lock_fd_, F_OFD_SETLK, &request) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    // Checked after an attempt, so a wait of 0 still tries once. Pauses double from 100
    // microseconds up to 5000.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

void rotating_log::unlock() {
  struct flock request {};
  request.l_type = F_UNLCK;
  request.l_whence = SEEK_SET;
  ::fcntl(lock_fd_, F_OFD_SETLK, &request);
}

int rotating_log::put(const std::string& line) {
  std::lock_guard guard(mutex_);
  if (!lock()) return 33;
  char state[16] = {};
  int number = 1;
  // A new, empty lock file leaves the number at 1.
  if (::pread(lock_fd_, state, sizeof state - 1, 0) > 0) number = std::atoi(state);
  if (number < 1 || number > file_count_) number = 1;
  struct stat st {};
  const std::string record = line + "\n";
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  // An empty file takes a record of any size. With a limit of 1000 and 990 bytes present, a
  // 10-byte record stays and an 11-byte one moves on.
  if (::stat(file_name(number).c_str(), &st) == 0 && st.st_size > 0 &&
      st.st_size + static_cast<off_t>(record.size()) > file_size_) {
    number = number % file_count_ + 1;
    flags |= O_TRUNC;
    const int length = std::snprintf(state, sizeof state, "%d", number);
    // Cutting the file to length matters when going from 10 back to 1: the old "0" would otherwise
    // remain and read as 10.
    if (::pwrite(lock_fd_, state, static_cast<std::size_t>(length), 0) < 0 || ::ftruncate(lock_fd_, length) != 0) {
      unlock();
      return error_code(errno);
    }
  }
  const int fd = ::open(file_name(number).c_str(), flags, log_mode);
  int result = 0;
  if (fd < 0) {
    result = error_code(errno);
  } else {
    if (!write_all(fd, record.data(), record.size())) result = error_code(errno);
    ::close(fd);
  }
  unlock();
  return result;
}

std::string current_thread_id() {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(::syscall(SYS_gettid)));
  return text;
}

std::string record_line(const std::string& thread_id, const std::string& fields) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%03ld %d %s ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000,
                static_cast<int>(::getpid()), thread_id.c_str());
  std::string line = stamp + fields;
  // Runs over the joined line, so a thread id supplied by the caller is covered too.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

}  // namespace qlog2
