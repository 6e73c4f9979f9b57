// Windows paths on this machine.
//
// Programs see Windows paths: "C:\a\b", with '\' or '/' as separator. A drive
// letter maps to a host folder through $WINENV_ROOT/drives/<letter>: (a
// symbolic link); without one, C: is $WINENV_ROOT/drive_c and Z: is the host's
// root. A rooted path without a drive ("\x") is on the current directory's
// drive; a relative path is taken against the current directory. Host paths are
// shown in Windows form through the drive whose folder is the longest prefix.
// File names are case-sensitive, as the host's are. Paths are in the active
// code page (code_page.h) and name host files by the same bytes; in 932 the
// second byte of a character is part of the name, even when it is '\'.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace winenv {

// The machine state folder: $WINENV_ROOT, or /var/lib/winenv when unset.
std::string machine_root();

// The host folder of a drive letter (either case); no value when the letter
// maps nowhere.
std::optional<std::string> drive_root(char letter);

// True for '\' and '/'. A byte alone says too little in the double-byte code
// page, where '\' may be the second byte of a character; the three functions
// below scan a path character by character and are what every split, join or
// trim of a Windows path uses.
constexpr bool is_path_separator(char c) { return c == '\\' || c == '/'; }

// The position of the first separator at or after `from` (the start of a
// character), or npos.
std::size_t find_path_separator(std::string_view path, std::size_t from = 0);

// The position of the last separator, or npos.
std::size_t find_last_path_separator(std::string_view path);

// True when the last character of the path is a separator.
bool ends_with_path_separator(std::string_view path);

// The absolute Windows form of a path, normalised as the system does it:
// "." and ".." resolved, separators made '\', repeated separators dropped, a
// trailing separator kept. Fails with error_bad_pathname for device and
// network paths ("\\server\share", "\\.\pipe\x").
bool get_full_path_name(std::string_view path, std::string& full_path);

// The host path that a Windows path names. Fails with error_path_not_found when
// its drive maps nowhere, error_bad_pathname as get_full_path_name does.
bool to_host_path(std::string_view windows_path, std::string& host_path);

// The Windows form of a host path (made absolute against the current
// directory first). A path that no drive covers comes back with '/' turned
// into '\' and no drive.
std::string to_windows_path(std::string_view host_path);

// The running program's own file, in Windows form.
std::string module_file_name();

// The current directory in Windows form, without a trailing separator except
// at a drive's root.
bool get_current_directory(std::string& directory);
bool set_current_directory(std::string_view windows_path);

// The Windows folder "C:\windows" and the system folder "C:\windows\system32".
std::string windows_directory();
std::string system_directory();

// The temporary folder with a trailing '\': TMP, then TEMP (each in Windows or
// host form), then the host's (TMPDIR or /tmp).
std::string temp_path();

}  // namespace winenv
