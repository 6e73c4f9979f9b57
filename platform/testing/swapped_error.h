// Puts a descriptor in place of standard error for a test's duration (what
// stdio buffered is flushed on each side of the swap).
#pragma once

#include <unistd.h>

#include <cstdio>

#include "winenv/descriptor.h"

namespace testing_support {

class swapped_error {
 public:
  explicit swapped_error(int fd) : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
  }
  ~swapped_error() {
    std::fflush(stderr);
    ::dup2(saved_.get(), STDERR_FILENO);
  }
  swapped_error(const swapped_error&) = delete;
  swapped_error& operator=(const swapped_error&) = delete;

 private:
  winenv::Descriptor saved_;
};

}  // namespace testing_support
