/*
 * Helpers for file calls on host paths: path conversion, error codes, lock probes, stored DOS
 * attributes and copying contents. Attributes that have no POSIX counterpart live as hexadecimal
 * text in an extended attribute, and copy_contents carries them to the new file along with times
 * and mode. Failures are recorded as the last error, except in the lock probes and
 * stored_attributes, which fall back to a plain answer.
 */
#include "file_common.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/path.h"

namespace winenv::posix {
namespace {

constexpr const char* attribute_name = "user.DOSATTRIB";
constexpr std::uint32_t stored_mask = attribute_archive | attribute_hidden | attribute_system;

bool parent_exists(const std::string& host) {
  const auto slash = host.find_last_of('/');
  if (slash == std::string::npos) return true;
  // For "/x" the slash is at 0 and the parent is the root, not an empty string.
  const std::string parent = slash == 0 ? "/" : host.substr(0, slash);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool host_path(std::string_view windows_path, std::string& host) {
  if (windows_path.empty()) {
    set_last_error(error_path_not_found);
    return false;
  }
  return to_host_path(windows_path, host);
}

void set_error_for_path(const std::string& host, int errno_value) {
  if (errno_value == ENOENT) {
    // ENOENT does not say which part is missing, so the parent folder is looked up to choose
    // between the two codes.
    set_last_error(parent_exists(host) ? error_file_not_found : error_path_not_found);
    return;
  }
  set_last_error_from_errno(errno_value);
}

bool locked_by_other(int fd) {
  struct flock probe {};
  // A write lock conflicts with read and write locks alike, and length 0 reaches to the end of the
  // file, so any lock of another open file description shows up. A failed query counts as not
  // locked.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

bool path_locked_by_other(const std::string& host) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. A file that cannot be
  // opened counts as not locked.
  const Descriptor fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  return fd && locked_by_other(fd.get());
}

std::uint32_t stored_attributes(const std::string& host, bool is_directory) {
  char text[32] = {};
  const ssize_t length = ::getxattr(host.c_str(), attribute_name, text, sizeof text - 1);
  // A missing, empty or unreadable attribute gives the default: archive for a file, nothing for a
  // directory.
  if (length <= 0) return is_directory ? 0u : static_cast<std::uint32_t>(attribute_archive);
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16)) & stored_mask;
}

bool store_attributes(const std::string& host, std::uint32_t bits, bool is_directory) {
  bits &= stored_mask;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "0x%x", bits);
  if (::setxattr(host.c_str(), attribute_name, text, static_cast<std::size_t>(length), 0) == 0) return true;
  const int error = errno;
  // Without extended attributes only the default attributes can be had.
  if (error == ENOTSUP && bits == (is_directory ? 0u : static_cast<std::uint32_t>(attribute_archive))) {
    return true;
  }
  set_last_error(error == ENOTSUP ? error_not_supported : error_from_errno(error));
  return false;
}

bool copy_contents(int source_fd, const struct stat& source_stat, const std::string& source_host,
                   const std::string& target_host) {
  // Only the owner has access until the source's mode is set at the end. An existing target is
  // emptied here and removed if the copy fails.
  Descriptor out(::open(target_host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out) {
    set_error_for_path(target_host, errno);
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(source_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    // write may take fewer bytes than offered, so the rest is offered again.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  if (!ok) set_last_error_from_errno();
  const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
  // Errors the system held back while writing can surface here, while the copy can still be
  // reported as failed.
  if (ok && ::fsync(out.get()) != 0) {
    set_last_error_from_errno();
    ok = false;
  }
  // Times are set after the last write, which would otherwise change them again.
  if (ok) {
    ::futimens(out.get(), times);
    ::fchmod(out.get(), source_stat.st_mode & 07777);
  }
  out.reset();
  if (ok) {
    const bool is_directory = S_ISDIR(source_stat.st_mode);
    const std::uint32_t bits = stored_attributes(source_host, is_directory);
    ok = store_attributes(target_host, bits, is_directory);
  }
  // No partial copy stays behind; the error was recorded before, so unlink cannot disturb it.
  if (!ok) ::unlink(target_host.c_str());
  return ok;
}

}  // namespace winenv::posix
