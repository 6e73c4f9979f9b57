// A file held by another process, as a program that has it open holds it:
// the child keeps an exclusive lock on its first byte until the HeldFile is
// released or destroyed. The tests of the engine, the component restore and
// the uninstall use it to make a file that cannot be replaced now.
#pragma once

#include <string>

#include "child_role.h"

namespace rvputil::testing {

class HeldFile {
 public:
  HeldFile() = default;
  // Starts the holder and waits until it has the lock (see ready()).
  explicit HeldFile(const std::string& path);
  ~HeldFile() { release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;

  // Whether the holder got the lock.
  bool ready() const { return ready_; }
  // Ends the holder, which lets the file go; nothing when none runs.
  void release();

 private:
  winenv::testing::child child_;
  bool ready_ = false;
};

}  // namespace rvputil::testing
