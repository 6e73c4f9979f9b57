// One writer at a time for a configuration file. A run that rewrites the file
// holds this lock from the moment it reads the file until the new one is in
// its place, so two runs at once both land their edits, one after the other,
// the second working on the first one's result.
//
// The lock is a byte-range lock on "<configuration file>.lock", a file kept
// beside the configuration for good: the configuration file itself is
// replaced by every run, and a file in use (locked) could not be replaced.
#pragma once

#include <chrono>
#include <string>

#include "file_io.h"
#include "winenv/file.h"

namespace web {

// How long a run waits for another run's lock before it gives up.
inline constexpr std::chrono::milliseconds configuration_lock_wait{30000};

class configuration_lock {
 public:
  // Takes the lock of `configuration_path`, waiting up to `wait` for a run
  // that holds it. False when the lock file cannot be opened (the C library's
  // text) or another run still holds it after the wait ("lock",
  // "LockFileEx" and the system's text for a lock violation); `failure`
  // says which.
  bool acquire(const std::string& configuration_path, std::chrono::milliseconds wait, file_failure& failure);
  // The path of the lock file, for messages.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  winenv::File file_;  // the lock lasts as long as the file is open
};

}  // namespace web
