// Private working files: O_CREAT | O_EXCL refuses every existing name,
// a dangling symbolic link included, so a planted name is never followed.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "file_common.h"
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

}  // namespace

File create_unique_file(std::string_view stem, std::string& name, unique_file_access access) {
  // The process's umask applies to either mode, as it does to open_file's.
  const mode_t mode = access == unique_file_access::owner_only ? 0600 : 0666;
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

}  // namespace winenv
