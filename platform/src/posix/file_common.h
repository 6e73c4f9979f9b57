// Helpers shared by the POSIX bodies of the file calls.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace winenv::posix {

// Maps a Windows path to the host; sets the last error on failure.
bool host_path(std::string_view windows_path, std::string& host);

// Sets the last error for a failed call on host path `host` from errno: a
// missing name is error_file_not_found when its folder exists and
// error_path_not_found when it does not.
void set_error_for_path(const std::string& host, int errno_value);

// True when another open file holds any byte-range lock on the descriptor's file.
bool locked_by_other(int fd);
// The same by path; false when the file cannot be opened to look.
bool path_locked_by_other(const std::string& host);

// Read-only as the system sees it: the owner may not write.
inline bool is_read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// The archive/hidden/system bits kept in the extended attribute; no value
// read means the defaults of a file or folder.
std::uint32_t stored_attributes(const std::string& host, bool is_directory);
// Stores archive/hidden/system; false with the last error set on failure.
bool store_attributes(const std::string& host, std::uint32_t bits, bool is_directory);

// Copies data, mode, attributes and times from one descriptor to another path
// (created). Used by copy_file and cross-device moves.
bool copy_contents(int source_fd, const struct stat& source_stat, const std::string& source_host,
                   const std::string& target_host);

}  // namespace winenv::posix
