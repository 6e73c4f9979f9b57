// Installation directories and path helpers of the batch commands: the EJB
// home from the program's own path, the Quorventis home and its defaults,
// the program files and common DLL directories from the registry, the
// current directory and absolute paths. Paths are Windows paths, held in
// buffers of 261 bytes (260 characters and the NUL).
#pragma once

#include <cstddef>
#include <string>

namespace batch {

inline constexpr std::size_t path_buffer_size = 261;

// The parts of a path by the C runtime's _splitpath rules.
struct split_path_parts {
  std::string drive;      // "X:" or empty
  std::string directory;  // up to and including the last separator
  std::string name;
  std::string extension;  // from the last '.' of the file part
};
split_path_parts split_path(const std::string& path);

// Drive and directory of a path without the directory's trailing separator:
// one component up ("X:\\a\\b" -> "X:\\a", "X:\\a" -> "X:").
std::string parent_of(const std::string& path);

// The directory two levels above the program's own directory.
std::string get_ejb_home();
// The parent of the EJB home, without a trailing backslash ("X:" at most).
std::string get_quorventis_home();
std::string get_quorventis_jdk_home();            // <Quorventis home>\jdk
std::string get_quorventis_quillorb_java_home();  // <Quorventis home>\QOB

// ProgramFilesDir of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion into a
// 261-byte buffer; true only when read and the folder exists.
bool rti_read_program_files_dir(char* buffer);

// The common DLL directory into a 261-byte buffer; returns the rule that
// gave it: 1001 registry COMMON_DLL, 1002 CommonFilesDir, 1003
// ProgramFilesDir, 1004 the fixed default.
int rti_read_common_dll_dir(char* buffer);

// The current directory: its length when it fits in capacity (copied with
// its NUL), length + 1 when it does not (nothing copied), 0 on failure
// (ZVBT40062-E shown).
std::size_t rti_get_current_directory(std::size_t capacity, char* buffer);

// An absolute form of path in a zero-filled buffer of at least 261 bytes;
// returns its length (which may exceed 260: then the buffer holds only the
// current directory), 0 on failure.
std::size_t rti_make_absolute_path(const char* path, char* buffer);

}  // namespace batch
