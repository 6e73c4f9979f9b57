// Files opened by handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "file_common.h"
#include "winenv/error.h"
#include "winenv/file.h"

namespace winenv {
namespace {

// Neither truncating disposition adds O_TRUNC here: open_file calls ftruncate only once it has
// checked what it opened, so a refused target keeps its content. Access with neither bit set opens
// for reading.
int open_flags(std::uint32_t access, disposition how) {
  int flags = O_CLOEXEC;
  const bool read = (access & generic_read) != 0;
  const bool write = (access & generic_write) != 0;
  flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (how) {
    case disposition::create_new:
      // O_EXCL closes the gap after open_file's stat: a name that appears in between makes the
      // open fail with EEXIST instead of being reused.
      flags |= O_CREAT | O_EXCL;
      break;
    case disposition::create_always:
      flags |= O_CREAT;
      break;
    case disposition::open_existing:
      break;
    case disposition::open_always:
      flags |= O_CREAT;
      break;
    case disposition::truncate_existing:
      break;
  }
  return flags;
}

// What the system refuses before the file is touched: folders, read-only
// targets of a write and files locked by another handle.
bool check_existing(const std::string& host, const struct stat& st, bool write) {
  // open() would accept a folder for reading, so it has to be refused by type.
  if (S_ISDIR(st.st_mode)) {
    set_last_error(error_access_denied);
    return false;
  }
  // Judged by the mode bit alone, so a privileged process, which the kernel would let write, is
  // refused too.
  if (write && posix::is_read_only(st)) {
    set_last_error(error_access_denied);
    return false;
  }
  if (write && posix::path_locked_by_other(host)) {
    set_last_error(error_sharing_violation);
    return false;
  }
  return true;
}

// Folders, pipes and sockets met by name are no files: refused as Windows
// refuses a folder, and never waited for (opening a FIFO blocks until its
// other end appears, so the open is made non-blocking and the flag dropped
// once the type is known).
bool refuse_non_file(int fd) {
  struct stat st {};
  // Asks the descriptor, not the name, so the answer is about what was really opened even if the
  // name has since been replaced.
  if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    set_last_error(error_access_denied);
    return true;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return false;
}

}  // namespace

// Changes only FD_CLOEXEC and keeps the other descriptor flags. open_file opens with O_CLOEXEC, so
// a file is not inherited until this is called with true.
bool File::set_inheritable(bool inheritable) {
  const int flags = ::fcntl(fd_.get(), F_GETFD);
  if (flags < 0 || ::fcntl(fd_.get(), F_SETFD, inheritable ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC)) != 0) {
    set_last_error_from_errno();
    return false;
  }
  return true;
}

// Checks by path first, then opens, checks the descriptor again, and only then truncates and
// stores attributes. Success sets the last error too: error_already_exists when create_always or
// open_always met an existing file, otherwise error_success.
File open_file(std::string_view path, std::uint32_t access, std::uint32_t /*share*/, disposition how,
               std::uint32_t attributes) {
  std::string host;
  if (!posix::host_path(path, host)) return {};
  const bool write = (access & generic_write) != 0;
  if (how == disposition::truncate_existing && !write) {
    set_last_error(error_invalid_parameter);
    return {};
  }
  struct stat st {};
  // Any failed stat counts as "not there"; if the cause is a real obstacle, the open below fails
  // and reports it.
  const bool existed = ::stat(host.c_str(), &st) == 0;
  if (existed && how == disposition::create_new) {
    set_last_error(error_file_exists);
    return {};
  }
  const bool truncates = how == disposition::create_always || how == disposition::truncate_existing;
  // Truncating counts as writing, so create_always on a read-only or locked file is refused
  // whatever access was asked for.
  if (existed && !check_existing(host, st, write || truncates)) return {};

  // The mode matters only if the open creates the file. 0444 lacks the owner's write bit, which
  // is_read_only tests, yet the descriptor from the creating open can still be written.
  const mode_t mode = (attributes & attribute_readonly) != 0 ? 0444 : 0666;
  const int fd = ::open(host.c_str(), open_flags(access, how) | O_NONBLOCK, mode);
  if (fd < 0) {
    if (errno == ENXIO) {
      set_last_error(error_access_denied);  // a FIFO without a reader
    } else if (errno == EEXIST) {
      set_last_error(error_file_exists);
    } else {
      posix::set_error_for_path(host, errno);
    }
    return {};
  }
  File file(fd, write);
  // A folder that took the name since the look above is refused as well.
  if (refuse_non_file(fd)) return {};
  if (truncates && ::ftruncate(fd, 0) != 0) {
    set_last_error_from_errno();
    return {};
  }
  if (!existed) {
    // New files carry the archive attribute, as the system gives them.
    const std::uint32_t bits = attribute_archive | (attributes & (attribute_hidden | attribute_system));
    // Archive alone is not stored, since a file without a stored value reads as the defaults.
    // Asking for hidden stores archive and hidden together.
    if (bits != attribute_archive && !posix::store_attributes(host, bits, false)) return {};
  }
  if (existed && (how == disposition::create_always || how == disposition::open_always)) {
    set_last_error(error_already_exists);
  } else {
    set_last_error(error_success);
  }
  return file;
}

// Makes one read, repeated only when a signal interrupts it. A short count is still success, and
// true with zero bytes for a non-zero size means the end of the file.
bool read_file(File& file, void* buffer, std::size_t size, std::size_t& bytes_read) {
  bytes_read = 0;
  for (;;) {
    const ssize_t got = ::read(file.native(), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      set_last_error_from_errno();
      return false;
    }
    bytes_read = static_cast<std::size_t>(got);
    return true;
  }
}

// Loops until everything is written, as write() may take less than asked: if it takes 4 of 10
// bytes, the next call starts at byte 4 with 6 left. On failure bytes_written holds what was
// already written.
bool write_file(File& file, const void* buffer, std::size_t size, std::size_t& bytes_written) {
  bytes_written = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (bytes_written < size) {
    const ssize_t put = ::write(file.native(), bytes + bytes_written, size - bytes_written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      set_last_error_from_errno();
      return false;
    }
    bytes_written += static_cast<std::size_t>(put);
  }
  return true;
}

bool set_file_pointer(File& file, std::int64_t distance, seek_origin origin, std::int64_t* new_position) {
  const int whence = origin == seek_origin::begin ? SEEK_SET : origin == seek_origin::current ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(file.native(), distance, whence);
  if (at < 0) {
    // With whence limited to three valid values, EINVAL points to a resulting position before the
    // start of the file.
    set_last_error(errno == EINVAL ? error_negative_seek : error_from_errno(errno));
    return false;
  }
  if (new_position != nullptr) *new_position = at;
  return true;
}

bool get_file_size(const File& file, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(file.native(), &st) != 0) {
    set_last_error_from_errno();
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Device and inode together identify a file, so two hard links to it compare equal. An invalid
// handle or failed fstat gives false without setting the last error.
bool same_file(const File& a, const File& b) {
  struct stat first {};
  struct stat second {};
  return a.valid() && b.valid() && ::fstat(a.native(), &first) == 0 && ::fstat(b.native(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Cuts or extends the file to the current pointer; an extended part reads as zeros. The
// zero-distance seek only asks for the position.
bool set_end_of_file(File& file) {
  const off_t at = ::lseek(file.native(), 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(file.native(), at) != 0) {
    set_last_error_from_errno();
    return false;
  }
  return true;
}

// Starts writing dirty pages in the range without waiting for them, so it gives no promise that
// data survives a crash; flush_file_buffers is the call that waits. A length of 0 reaches to the
// end of the file.
bool start_write_back(File& file, std::uint64_t offset, std::uint64_t length) {
  if (::sync_file_range(file.native(), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE) !=
      0) {
    set_last_error_from_errno();
    return false;
  }
  return true;
}

bool flush_file_buffers(File& file) {
  if (::fsync(file.native()) != 0) {
    set_last_error_from_errno();
    return false;
  }
  return true;
}

}  // namespace winenv
