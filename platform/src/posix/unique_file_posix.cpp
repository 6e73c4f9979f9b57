// Private working files: O_CREAT | O_EXCL refuses every existing name,
// a dangling symbolic link included, so a planted name is never followed.
//
// A held file carries a write lock of its open file description over the
// whole file (an OFD lock: it goes with the last close, so with the process
// however it ends). Whoever removes an abandoned file takes that lock first
// and keeps it while it unlinks, and a creator checks after taking it that
// its name still links the file: the two never both succeed on one file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "file_common.h"
#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/unique_file.h"

namespace winenv {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffix_length = 16;

bool random_suffix(std::string& suffix) {
  unsigned char bytes[suffix_length];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_last_error_from_errno();
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  suffix.clear();
  for (unsigned char b : bytes) suffix += alphabet[b % (sizeof alphabet - 1)];
  return true;
}

// A write lock over the whole file, taken at once or not at all.
bool hold(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool drawn_name(const char* entry, const std::string& prefix) {
  if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
  const char* suffix = entry + prefix.size();
  if (std::strlen(suffix) != suffix_length) return false;
  for (const char* c = suffix; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) return false;
  }
  return true;
}

// Removes one entry if it is a plain file of this account that nobody holds.
void remove_if_abandoned(int folder, const char* entry) {
  const Descriptor fd(::openat(folder, entry, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return;
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() && hold(fd.get()) &&
      ::fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlinkat(folder, entry, 0);
  }
}

File create_file(std::string_view stem, std::string& name, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    if (!random_suffix(suffix)) return {};
    const std::string candidate = std::string(stem) + suffix;
    std::string host;
    if (!posix::host_path(candidate, host)) return {};
    const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      name = candidate;
      set_last_error(error_success);
      return File(fd, true);
    }
    if (errno != EEXIST) {
      posix::set_error_for_path(host, errno);
      return {};
    }
  }
  set_last_error(error_file_exists);
  return {};
}

// The process's umask applies to either mode, as it does to open_file's.
mode_t mode_for(unique_file_access access) { return access == unique_file_access::owner_only ? 0600 : 0666; }

}  // namespace

File create_unique_file(std::string_view stem, std::string& name, unique_file_access access) {
  return create_file(stem, name, mode_for(access));
}

File create_held_file(std::string_view stem, std::string& name, unique_file_access access) {
  const mode_t mode = mode_for(access);
  for (int attempt = 0; attempt < 100; ++attempt) {
    File file = create_file(stem, name, mode);
    if (!file) return {};
    struct stat st {};
    // Lost to a remover that took it before it was held: it is gone (or going).
    if (hold(file.native()) && ::fstat(file.native(), &st) == 0 && st.st_nlink > 0) return file;
  }
  set_last_error(error_file_exists);
  return {};
}

void remove_abandoned_files(std::string_view stem) {
  std::string host;
  if (!posix::host_path(stem, host)) return;
  const std::size_t slash = host.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  const std::string prefix = slash == std::string::npos ? host : host.substr(slash + 1);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (drawn_name(entry->d_name, prefix)) remove_if_abandoned(::dirfd(listing), entry->d_name);
  }
  ::closedir(listing);
}

}  // namespace winenv
