// A file held by another process, as a running program holds it: a child
// process (this test binary again, in a role of its own) opens the file,
// takes an exclusive lock on byte 0 and keeps it until the holder ends it.
// For the tests of "in use by another process" (open for writing, delete,
// replace) and of a server found through its lock file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "child_role.h"

namespace winenv::testing {

class LockHolder {
 public:
  // Holds the file at `path` (Windows or host form), made with its folders
  // when missing. With `text`, the file's content is replaced by it once the
  // lock is held, "{pid}" in it standing for the holder's process id.
  explicit LockHolder(const std::string& path, const std::optional<std::string>& text = std::nullopt);
  ~LockHolder() { end(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // The lock is held (the child said so); false when it could not be taken.
  bool holding() const { return holding_; }
  pid_t pid() const { return child_.pid; }

  // Kills the holder, and its lock with it; returns its exit status as
  // wait_for_exit does. Idempotent (-1 once it has ended).
  int end();
  // Waits for a holder that something else ends; its exit status.
  int wait();

 private:
  child child_;
  bool holding_ = false;
};

}  // namespace winenv::testing
