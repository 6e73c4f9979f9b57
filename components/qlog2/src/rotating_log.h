// A set of rotating log files shared by every process that writes them.
//
// The files are <prefix>1.log to <prefix><count>.log; the number of the file
// in use is kept in <prefix>.lck, whose lock orders the writers of all
// processes. A record goes to the file in use unless that would take it
// past the size, when the next file (cycling back to 1) is emptied and used.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace qlog2 {

class rotating_log {
 public:
  // Opens the lock file; 0, or the platform's error code (2 no folder, 5
  // access denied). *existed tells whether the log had files already.
  int open(const std::string& host_prefix, int file_size, int file_count, bool* existed);
  ~rotating_log();

  void set_lock_wait(int milliseconds) { lock_wait_ms_ = milliseconds; }  // any thread
  // Appends one line (a newline is added): 0, or an error code (33 when the
  // lock could not be had within the lock wait time).
  int put(const std::string& line);

 private:
  bool lock();
  void unlock();
  std::string file_name(int number) const;

  std::string prefix_;
  int file_size_ = 0;
  int file_count_ = 1;
  std::atomic<int> lock_wait_ms_{10000};
  int lock_fd_ = -1;
  std::mutex mutex_;  // writers of this process share one lock descriptor
};

// The record line: local date and time to the millisecond, process id,
// thread id (eight hex digits), then the fields given, separated by blanks.
// Line ends inside the fields become blanks, so a record stays one line.
std::string record_line(const std::string& thread_id, const std::string& fields);

// This thread's id as eight upper-case hex digits.
std::string current_thread_id();

}  // namespace qlog2
