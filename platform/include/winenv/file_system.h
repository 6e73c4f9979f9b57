// Whole files and folders by path: delete, copy, move, folders, attributes
// and times.
//
// Each call returns false (get_file_attributes: invalid_file_attributes) on
// failure and sets the last-error value: error_file_not_found when the name is
// missing from an existing folder, error_path_not_found when a folder on the
// way is, error_access_denied for read-only targets and folders where a file
// is expected, error_sharing_violation when another handle holds a lock on the
// file.
//
// Attributes: read-only is the absence of the owner's write permission;
// archive, hidden and system live in the extended attribute user.DOSATTRIB. A
// file that never had them set reads as archive, a folder as directory only.
// A symbolic link reads as what it names plus attribute_reparse_point.
#pragma once

#include <cstdint>
#include <string_view>

#include "winenv/file.h"  // attribute values and invalid_file_attributes

namespace winenv {

// Times in 100-nanosecond steps since 1601-01-01 UTC.
using file_time = std::uint64_t;

struct file_times {
  file_time creation = 0;  // the birth time where the file system keeps one, else the change time
  file_time last_access = 0;
  file_time last_write = 0;
};

enum move_flags : std::uint32_t {
  move_replace_existing = 0x1,
  move_copy_allowed = 0x2,
  move_delay_until_reboot = 0x4,
  move_write_through = 0x8,
};

bool delete_file(std::string_view path);
// Copies contents, read-only state, attributes and last-write time. The copy
// is written beside the target and renamed over it, so a failure leaves an
// existing target as it was. error_file_exists when fail_if_exists is set
// and the target exists.
bool copy_file(std::string_view source, std::string_view target, bool fail_if_exists);
// Renames a file or folder; error_already_exists when the target exists and
// move_replace_existing is not given; across devices only with
// move_copy_allowed (files only), else error_not_same_device.
// move_write_through makes the rename last through a crash of the machine
// (the folder is synced). move_delay_until_reboot only records the operation for the next restart
// (pending_moves.h); an empty target then deletes the source.
bool move_file(std::string_view source, std::string_view target, std::uint32_t flags);
// error_already_exists when present.
bool create_directory(std::string_view path);
// error_dir_not_empty when it holds anything, error_directory for a file. A
// symbolic link to a folder is removed itself, as a folder link is.
bool remove_directory(std::string_view path);

std::uint32_t get_file_attributes(std::string_view path);
// attribute_normal alone clears every attribute; attribute_directory is ignored.
// Hidden or system on a file system without extended attributes fails with
// error_not_supported.
bool set_file_attributes(std::string_view path, std::uint32_t attributes);

bool get_file_times(std::string_view path, file_times& times);
// Sets the times given (a null pointer leaves that time alone); the creation
// time cannot be set on this platform and is ignored.
bool set_file_times(std::string_view path, const file_time* last_access, const file_time* last_write);

// Conversions between file_time and seconds/nanoseconds since 1970.
file_time file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds);
std::int64_t unix_seconds_from_file_time(file_time time);

// True when the name itself is a symbolic link (to anything, or dangling);
// sets no error. Walks over a tree use it to remove a link rather than what
// it points to.
bool is_symbolic_link(std::string_view path);

// The full Windows path of an existing file with every symbolic link on the
// way resolved: the file that opening `path` reaches.
bool get_final_path_name(std::string_view path, std::string& final_path);

// Gives `target` the access of `source`: its owner and group, its mode (so
// its read-only state) and its archive, hidden and system attributes. The
// owner and group are given only where the caller may give files away (an
// administrator); elsewhere the target keeps the caller's. Meant for a
// replacement built beside a file before it is moved over it.
bool copy_file_security(std::string_view source, std::string_view target);

// Whether a folder opens for reading and writing as a folder, as a handle
// with backup semantics does: the caller may list it and add and remove its
// entries. False with error_file_not_found / error_path_not_found when it is
// missing, error_directory for a file, error_access_denied without the
// rights.
bool check_directory_access(std::string_view path);

// True when the name exists (file or folder); sets no error.
bool path_exists(std::string_view path);
bool directory_exists(std::string_view path);

}  // namespace winenv
