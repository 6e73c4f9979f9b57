#include "file_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

int open_in(int folder_fd, const std::string& name, bool follow_symlinks, int& fd, struct stat& info) {
  // O_NONBLOCK: a FIFO in the tree must not hang the worker on open.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_symlinks ? 0 : O_NOFOLLOW);
  fd = ::openat(folder_fd, name.c_str(), flags);
  if (fd < 0) return status_of(errno);
  if (::fstat(fd, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) {
    ::close(fd);
    fd = -1;
    return 403;
  }
  return 0;
}

int open_beneath(int root_fd, const std::vector<std::string>& segments, bool follow_symlinks, int& fd,
                 struct stat& info) {
  if (segments.empty()) {
    fd = ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::fstat(fd, &info) != 0) return 403;
    return 0;
  }
  // The first name is opened in the root itself (a folder by
  // construction), which saves a copy of its descriptor per request.
  int folder = root_fd;
  for (const auto& segment : segments) {
    if (folder != root_fd && !S_ISDIR(info.st_mode)) {
      ::close(folder);
      fd = -1;
      return 404;
    }
    int next = -1;
    const int status = open_in(folder, segment, follow_symlinks, next, info);
    if (folder != root_fd) ::close(folder);
    folder = next;
    if (status != 0) {
      fd = -1;
      return status;
    }
  }
  fd = folder;
  return 0;
}

}  // namespace pmxadm
