// Byte-range locks between processes.
//
// A lock is held by the open file (not the process) and released when the
// range is unlocked or the File is closed. Another process's conflicting lock
// gives error_lock_violation. An exclusive lock through a File opened for
// reading only is held as a shared lock: it still conflicts with every
// exclusive lock of a writer, which is what probing a lock needs.
#pragma once

#include <cstdint>

#include "winenv/file.h"

namespace winenv {

enum lock_flags : std::uint32_t {
  lock_fail_immediately = 0x1,
  lock_exclusive = 0x2,
};

// Without lock_fail_immediately the call waits until the range is free.
bool lock_file(File& file, std::uint64_t offset, std::uint64_t length, std::uint32_t flags);
bool unlock_file(File& file, std::uint64_t offset, std::uint64_t length);

}  // namespace winenv
