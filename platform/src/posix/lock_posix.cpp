// Byte-range locks as open-file-description (OFD) locks: held by the open
// file, released on close, and seen by every other opener of the file.
#include <fcntl.h>

#include <cerrno>

#include "winenv/error.h"
#include "winenv/lock.h"

namespace winenv {
namespace {

bool set_lock(File& file, short type, std::uint64_t offset, std::uint64_t length, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  for (;;) {
    if (::fcntl(file.native(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR && wait) continue;
    set_last_error(errno == EAGAIN || errno == EACCES ? error_lock_violation : error_from_errno(errno));
    return false;
  }
}

}  // namespace

bool lock_file(File& file, std::uint64_t offset, std::uint64_t length, std::uint32_t flags) {
  if (length == 0) {
    set_last_error(error_invalid_parameter);
    return false;
  }
  const bool exclusive = (flags & lock_exclusive) != 0 && file.writable();
  return set_lock(file, exclusive ? F_WRLCK : F_RDLCK, offset, length, (flags & lock_fail_immediately) == 0);
}

bool unlock_file(File& file, std::uint64_t offset, std::uint64_t length) {
  return set_lock(file, F_UNLCK, offset, length, false);
}

}  // namespace winenv
