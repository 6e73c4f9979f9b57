// The holder is this test binary run again in the role "hold_file"; the role
// is registered here, so every binary that uses HeldFile has it.
#include "held_file.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "winenv/file.h"
#include "winenv/lock.h"

namespace rvputil::testing {
namespace {

// Holds a lock on a file until killed, as a program that has it open does.
WINENV_CHILD_ROLE(hold_file) {
  winenv::File file = winenv::open_file(argument, winenv::generic_read | winenv::generic_write, winenv::share_read,
                                        winenv::disposition::open_existing);
  if (!file || !winenv::lock_file(file, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  ::pause();
  return 0;
}

}  // namespace

HeldFile::HeldFile(const std::string& path) : child_(winenv::testing::start_role("hold_file", path)) {
  ready_ = winenv::testing::wait_until_ready(child_);
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : child_(std::exchange(other.child_, {})), ready_(std::exchange(other.ready_, false)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    release();
    child_ = std::exchange(other.child_, {});
    ready_ = std::exchange(other.ready_, false);
  }
  return *this;
}

void HeldFile::release() {
  if (child_.pid <= 0) return;
  ::kill(child_.pid, SIGKILL);
  winenv::testing::wait_for_exit(child_);
  child_.pid = -1;
  ready_ = false;
}

}  // namespace rvputil::testing
