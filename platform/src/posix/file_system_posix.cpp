// Whole files and folders by path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_common.h"
#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/pending_moves.h"

namespace winenv {
namespace {

// The 134774 days from 1601 to 1970, times 86400 seconds.
constexpr std::int64_t seconds_1601_to_1970 = 11644473600LL;
// One file_time tick is 100 nanoseconds.
constexpr std::int64_t ticks_per_second = 10000000LL;

// Follows links, so the result describes the link's target, and a dangling link is an error.
bool stat_path(const std::string& host, struct stat& st) {
  if (::stat(host.c_str(), &st) == 0) return true;
  posix::set_error_for_path(host, errno);
  return false;
}

// A name beside the target for a copy that is renamed over it when complete.
std::string sibling_temp_name(const std::string& host) {
  // The process id separates processes and the atomic counter separates threads and repeated
  // copies, as in "a.txt.~copy812.0". stale_copy_of parses this form, so the two must change
  // together.
  static std::atomic<unsigned> counter{0};
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".~copy%d.%u", static_cast<int>(::getpid()), counter++);
  return host + suffix;
}

// Makes a rename in the folder of `host` last through a crash of the machine.
void sync_parent_folder(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The sync is best effort: the rename has already happened, so a failure here is not reported.
  if (fd) ::fsync(fd.get());
}

// A copy beside `host` left by a process killed while copying: its name is
// the target's followed by ".~copy<pid>.<n>", and that process is gone.
bool stale_copy_of(const std::string& target_name, const char* entry) {
  const std::size_t length = target_name.size();
  if (std::strncmp(entry, target_name.c_str(), length) != 0 || std::strncmp(entry + length, ".~copy", 6) != 0)
    return false;
  char* end = nullptr;
  const long pid = std::strtol(entry + length + 6, &end, 10);
  // Requires at least one digit and then a dot. The id must be positive because kill() takes zero
  // and negative values as process groups.
  if (end == entry + length + 6 || *end != '.' || pid <= 0) return false;
  // Signal 0 delivers nothing and only tests for the process. EPERM means it exists under another
  // user, so only ESRCH marks the copy as abandoned.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the copies of killed processes beside `host`, so a copy run again
// after a kill does not leave the first one's behind for good.
void remove_stale_copies(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  DIR* listing = ::opendir(folder.c_str());
  // A folder that cannot be listed is passed over in silence, as the cleanup is not needed for the
  // copy to succeed.
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (stale_copy_of(name, entry->d_name)) ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

// A file that may be replaced or removed: not a folder, not read-only, not locked.
bool check_replaceable(const std::string& host, const struct stat& st) {
  // unlink and rename depend on the rights of the folder, not of the file, so the system itself
  // would let a read-only or locked file go. The callers must ask here first.
  if (S_ISDIR(st.st_mode) || posix::is_read_only(st)) {
    set_last_error(error_access_denied);
    return false;
  }
  if (posix::path_locked_by_other(host)) {
    set_last_error(error_sharing_violation);
    return false;
  }
  return true;
}

// Writes to a temporary name and renames it over the target, so anyone opening the target finds
// either the old file or the complete new one. The temporary lies in the same folder because
// rename cannot cross file systems.
bool copy_host_file(const std::string& source, const std::string& target) {
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
    posix::set_error_for_path(source, errno);
    return false;
  }
  struct stat st {};
  ::fstat(in.get(), &st);
  // Copies being made by other threads survive this, since their names carry the id of this living
  // process.
  remove_stale_copies(target);
  const std::string temp = sibling_temp_name(target);
  bool ok = posix::copy_contents(in.get(), st, source, temp);
  in.reset();
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    // The error is recorded before the unlink, which could overwrite errno.
    posix::set_error_for_path(target, errno);
    ::unlink(temp.c_str());
    ok = false;
  }
  if (ok) sync_parent_folder(target);
  return ok;
}

}  // namespace

// Moves the epoch to 1601 and counts in ticks; anything below 100 ns is dropped. One second and
// 500 ns after 1970 gives 116444736010000005.
file_time file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<file_time>((seconds + seconds_1601_to_1970) * ticks_per_second + nanoseconds / 100);
}

// Drops the fraction of a second: 116444736010000005 gives 1. set_file_times recovers the fraction
// separately.
std::int64_t unix_seconds_from_file_time(file_time time) {
  return static_cast<std::int64_t>(time / ticks_per_second) - seconds_1601_to_1970;
}

bool delete_file(std::string_view path) {
  std::string host;
  if (!posix::host_path(path, host)) return false;
  struct stat st {};
  // lstat looks at the name itself, so deleting a link removes the link and leaves its target.
  if (::lstat(host.c_str(), &st) != 0) {
    posix::set_error_for_path(host, errno);
    return false;
  }
  // The target's mode and locks do not matter for a link, so it skips the check; a folder is
  // refused by it with error_access_denied.
  if (!S_ISLNK(st.st_mode) && !check_replaceable(host, st)) return false;
  if (::unlink(host.c_str()) != 0) {
    posix::set_error_for_path(host, errno);
    return false;
  }
  return true;
}

bool copy_file(std::string_view source, std::string_view target, bool fail_if_exists) {
  std::string from;
  std::string to;
  // Both paths and the source are checked before the target is examined, so a bad source never
  // costs an existing target.
  if (!posix::host_path(source, from) || !posix::host_path(target, to)) return false;
  struct stat source_stat {};
  if (!stat_path(from, source_stat)) return false;
  if (S_ISDIR(source_stat.st_mode)) {
    set_last_error(error_access_denied);
    return false;
  }
  struct stat target_stat {};
  if (::stat(to.c_str(), &target_stat) == 0) {
    if (fail_if_exists) {
      set_last_error(error_file_exists);
      return false;
    }
    if (!check_replaceable(to, target_stat)) return false;
  }
  return copy_host_file(from, to);
}

// Tries a plain rename first and falls back to copy and delete only when the target is on another
// file system. The checks before it supply refusals that rename would not make.
bool move_file(std::string_view source, std::string_view target, std::uint32_t flags) {
  if ((flags & move_delay_until_reboot) != 0) {
    // Nothing is moved now, and neither path is examined here; the request is only passed on.
    return schedule_pending_move(source, target, (flags & move_replace_existing) != 0);
  }
  std::string from;
  std::string to;
  if (!posix::host_path(source, from) || !posix::host_path(target, to)) return false;
  struct stat source_stat {};
  if (::lstat(from.c_str(), &source_stat) != 0) {
    posix::set_error_for_path(from, errno);
    return false;
  }
  const bool is_directory = S_ISDIR(source_stat.st_mode);
  if (!is_directory && posix::path_locked_by_other(from)) {
    set_last_error(error_sharing_violation);
    return false;
  }
  struct stat target_stat {};
  // A move onto the identical path skips the replace checks and reaches rename, which then does
  // nothing and succeeds.
  if (::lstat(to.c_str(), &target_stat) == 0 && from != to) {
    if ((flags & move_replace_existing) == 0) {
      set_last_error(error_already_exists);
      return false;
    }
    // A folder does not replace an existing target, even with move_replace_existing.
    if (is_directory) {
      set_last_error(error_access_denied);
      return false;
    }
    if (!check_replaceable(to, target_stat)) return false;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) {
    if ((flags & move_write_through) != 0) sync_parent_folder(to);
    return true;
  }
  if (errno != EXDEV) {
    // The source was found by lstat above, so ENOENT most likely concerns the target's folder and
    // the error is worked out from that path.
    posix::set_error_for_path(errno == ENOENT ? to : from, errno);
    return false;
  }
  // Crossing file systems needs the caller's consent through move_copy_allowed, and only
  // non-folders are copied.
  if ((flags & move_copy_allowed) == 0 || is_directory) {
    set_last_error(error_not_same_device);
    return false;
  }
  // The source goes only after the copy is in place, so a failure at any point leaves at least one
  // complete file. If the unlink fails, both remain and the result is false.
  if (!copy_host_file(from, to)) return false;
  if (::unlink(from.c_str()) != 0) {
    set_last_error_from_errno();
    return false;
  }
  return true;
}

bool create_directory(std::string_view path) {
  std::string host;
  if (!posix::host_path(path, host)) return false;
  if (::mkdir(host.c_str(), 0777) != 0) {
    // For mkdir a missing name means a missing parent, since just the last folder of the path is
    // created.
    if (errno == ENOENT) {
      set_last_error(error_path_not_found);
    } else {
      set_last_error_from_errno();
    }
    return false;
  }
  return true;
}

bool remove_directory(std::string_view path) {
  std::string host;
  if (!posix::host_path(path, host)) return false;
  struct stat link {};
  struct stat target {};
  // rmdir refuses a symbolic link, so a link to a folder is unlinked instead and the folder behind
  // it stays. A link to a file falls through to rmdir and ends as error_directory.
  if (::lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(host.c_str(), &target) == 0 &&
      S_ISDIR(target.st_mode)) {
    if (::unlink(host.c_str()) == 0) return true;
    posix::set_error_for_path(host, errno);
    return false;
  }
  if (::rmdir(host.c_str()) != 0) {
    if (errno == ENOTDIR) {
      set_last_error(error_directory);
    } else {
      posix::set_error_for_path(host, errno);
    }
    return false;
  }
  return true;
}

// Combines three sources: the stored bits, the type and mode of the link's target, and a separate
// lstat that shows whether the name itself is a link.
std::uint32_t get_file_attributes(std::string_view path) {
  std::string host;
  if (!posix::host_path(path, host)) return invalid_file_attributes;
  struct stat st {};
  if (!stat_path(host, st)) return invalid_file_attributes;
  const bool is_directory = S_ISDIR(st.st_mode);
  std::uint32_t attributes = posix::stored_attributes(host, is_directory);
  if (is_directory) attributes |= attribute_directory;
  if (!is_directory && !S_ISREG(st.st_mode)) attributes |= attribute_device;
  if (posix::is_read_only(st)) attributes |= attribute_readonly;
  struct stat link {};
  if (::lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) attributes |= attribute_reparse_point;
  // attribute_normal stands for "no other attribute", so it is returned only when nothing else was
  // set.
  return attributes == 0 ? static_cast<std::uint32_t>(attribute_normal) : attributes;
}

bool set_file_attributes(std::string_view path, std::uint32_t attributes) {
  std::string host;
  if (!posix::host_path(path, host)) return false;
  struct stat st {};
  if (!stat_path(host, st)) return false;
  const bool is_directory = S_ISDIR(st.st_mode);
  if (!posix::store_attributes(host, attributes, is_directory)) return false;
  mode_t mode = st.st_mode & 07777;
  // Read-only removes write permission for everyone, while clearing it returns write to the owner
  // alone: 0664 becomes 0444 and then 0644.
  mode = (attributes & attribute_readonly) != 0 ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (mode != (st.st_mode & 07777) && ::chmod(host.c_str(), mode) != 0) {
    set_last_error_from_errno();
    return false;
  }
  return true;
}

bool get_file_times(std::string_view path, file_times& times) {
  std::string host;
  if (!posix::host_path(path, host)) return false;
  struct statx sx {};
  if (::statx(AT_FDCWD, host.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    posix::set_error_for_path(host, errno);
    return false;
  }
  const auto convert = [](const struct statx_timestamp& t) { return file_time_from_unix(t.tv_sec, t.tv_nsec); };
  // The mask tells whether the file system supplied a birth time; if not, the time of the last
  // status change is used.
  times.creation = (sx.stx_mask & STATX_BTIME) != 0 ? convert(sx.stx_btime) : convert(sx.stx_ctime);
  times.last_access = convert(sx.stx_atime);
  times.last_write = convert(sx.stx_mtime);
  return true;
}

bool set_file_times(std::string_view path, const file_time* last_access, const file_time* last_write) {
  std::string host;
  if (!posix::host_path(path, host)) return false;
  const auto convert = [](const file_time* time) {
    struct timespec ts {};
    if (time == nullptr) {
      // UTIME_OMIT leaves that time as it is, so a null pointer means "do not change".
      ts.tv_nsec = UTIME_OMIT;
      return ts;
    }
    ts.tv_sec = unix_seconds_from_file_time(*time);
    // The ticks left over from whole seconds become nanoseconds: 5 ticks are 500 ns.
    ts.tv_nsec = static_cast<long>((*time % ticks_per_second) * 100);
    return ts;
  };
  // utimensat fixes this order: access first, then modification.
  const struct timespec times[2] = {convert(last_access), convert(last_write)};
  if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) {
    posix::set_error_for_path(host, errno);
    return false;
  }
  return true;
}

bool is_symbolic_link(std::string_view path) {
  std::string host;
  struct stat st {};
  // A pure query: the last error is put back afterwards, so a caller can ask without losing the
  // error of an earlier call. Any failure reads as false.
  const std::uint32_t saved = last_error();
  const bool link = to_host_path(path, host) && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  set_last_error(saved);
  return link;
}

bool get_final_path_name(std::string_view path, std::string& final_path) {
  std::string host;
  if (!posix::host_path(path, host)) return false;
  // Resolves every link on the way, so the whole path must exist. With a null buffer realpath
  // allocates the result, which has to be freed here.
  char* resolved = ::realpath(host.c_str(), nullptr);
  if (resolved == nullptr) {
    posix::set_error_for_path(host, errno);
    return false;
  }
  final_path = to_windows_path(resolved);
  std::free(resolved);
  return true;
}

bool copy_file_security(std::string_view source, std::string_view target) {
  std::string from;
  std::string to;
  if (!posix::host_path(source, from) || !posix::host_path(target, to)) return false;
  struct stat st {};
  if (!stat_path(from, st)) return false;
  // Giving a file away needs the administrator's right; without it the
  // caller's own ownership is the only one possible.
  if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) {
    posix::set_error_for_path(to, errno);
    return false;
  }
  // The attributes before the mode: a read-only mode would forbid storing them.
  const bool is_directory = S_ISDIR(st.st_mode);
  if (!posix::store_attributes(to, posix::stored_attributes(from, is_directory), is_directory)) return false;
  // The mode also has to follow the chown, which can clear the set-user-ID and set-group-ID bits.
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) {
    posix::set_error_for_path(to, errno);
    return false;
  }
  return true;
}

// Tests with the effective user and group, the ones the kernel applies to later file calls, and
// does so without creating a trial file.
bool check_directory_access(std::string_view path) {
  std::string host;
  struct stat st {};
  if (!posix::host_path(path, host) || !stat_path(host, st)) return false;
  if (!S_ISDIR(st.st_mode)) {
    set_last_error(error_directory);
    return false;
  }
  // Listing needs read and search rights, adding and removing entries write.
  if (::faccessat(AT_FDCWD, host.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
    posix::set_error_for_path(host, errno);
    return false;
  }
  return true;
}

// Follows links, so a dangling link does not exist here although is_symbolic_link reports it. Like
// directory_exists, it leaves the last error unchanged.
bool path_exists(std::string_view path) {
  std::string host;
  struct stat st {};
  const std::uint32_t saved = last_error();
  const bool exists = to_host_path(path, host) && ::stat(host.c_str(), &st) == 0;
  set_last_error(saved);
  return exists;
}

bool directory_exists(std::string_view path) {
  std::string host;
  struct stat st {};
  const std::uint32_t saved = last_error();
  const bool exists = to_host_path(path, host) && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  set_last_error(saved);
  return exists;
}

}  // namespace winenv
