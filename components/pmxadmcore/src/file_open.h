// Opening a file below the document root one path segment at a time, so
// that no symbolic link is followed unless FollowSymLinks allows it, and
// nothing but regular files and folders is ever opened for serving.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "winenv/descriptor.h"

namespace pmxadm {

// Opens root/segments... (root_fd a folder descriptor): 0 with `fd` and
// `info`, or 403 (a link not allowed, no permission, not a file or folder)
// or 404 (missing), `fd` then empty.
int open_beneath(int root_fd, const std::vector<std::string>& segments, bool follow_symlinks, winenv::Descriptor& fd,
                 struct stat& info);

// Opens one name inside an open folder under the same rules.
int open_in(int folder_fd, const std::string& name, bool follow_symlinks, winenv::Descriptor& fd, struct stat& info);

}  // namespace pmxadm
