// The close behind Descriptor, and pipes made as a pair of Descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "winenv/descriptor.h"
#include "winenv/error.h"

namespace winenv {

void Descriptor::reset(int fd) noexcept {
  if (fd < 0) fd = -1;
  if (fd == fd_) return;
  if (fd_ >= 0) {
    // Linux releases the number even when close reports an error (EINTR
    // included), so it is never retried.
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool open_pipe(Descriptor& read_end, Descriptor& write_end) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    set_last_error_from_errno();
    read_end.reset();
    write_end.reset();
    return false;
  }
  read_end.reset(ends[0]);
  write_end.reset(ends[1]);
  return true;
}

}  // namespace winenv
