#include "file_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pmxadm {
namespace {

int status_of(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return 404;
    default:
      return 403;  // ELOOP (a link refused), EACCES, ...
  }
}

}  // namespace

int open_in(int folder_fd, const std::string& name, bool follow_symlinks, winenv::Descriptor& fd, struct stat& info) {
  // O_NONBLOCK: a FIFO in the tree must not hang the worker on open.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_symlinks ? 0 : O_NOFOLLOW);
  fd.reset(::openat(folder_fd, name.c_str(), flags));
  if (!fd) return status_of(errno);
  if (::fstat(fd.get(), &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) {
    fd.reset();
    return 403;
  }
  return 0;
}

int open_beneath(int root_fd, const std::vector<std::string>& segments, bool follow_symlinks, winenv::Descriptor& fd,
                 struct stat& info) {
  if (segments.empty()) {
    fd.reset(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
    if (!fd || ::fstat(fd.get(), &info) != 0) return 403;
    return 0;
  }
  // The first name is opened in the root itself (a folder by
  // construction), which saves a copy of its descriptor per request.
  winenv::Descriptor folder;
  for (const auto& segment : segments) {
    if (folder && !S_ISDIR(info.st_mode)) {
      fd.reset();
      return 404;
    }
    winenv::Descriptor next;
    const int status = open_in(folder ? folder.get() : root_fd, segment, follow_symlinks, next, info);
    folder = std::move(next);
    if (status != 0) {
      fd.reset();
      return status;
    }
  }
  fd = std::move(folder);
  return 0;
}

}  // namespace pmxadm
