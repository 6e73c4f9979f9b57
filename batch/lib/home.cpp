/*
 * Derives the installation directories from the running program's path, looks up shared folders in
 * the registry and turns relative paths into absolute ones. The homes are found by removing
 * trailing path components, so they depend on where the program is installed and not on the
 * current directory. Registry folders are used only if they exist. Results go to caller buffers of
 * 261 bytes, except where a capacity is passed; an overlong result is cut or signalled through the
 * returned length, depending on the function.
 */
#include "home.h"

#include <cstring>

#include "message.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/registry.h"

namespace batch {
namespace {

// Characters without the NUL, so one less than path_buffer_size.
constexpr std::size_t max_path = 260;

// A registry text value read as at most 260 bytes; empty when unreadable.
std::string read_text_value(const char* subkey, const char* name) {
  winenv::RegistryKey key;
  if (winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine), subkey, winenv::key_read, key) !=
      winenv::error_success) {
    return {};
  }
  // The array has one byte more than the query may fill and starts zeroed. Bounding strnlen by the
  // returned size drops a stored terminator and copes with data that has none.
  char data[max_path + 1] = {};
  std::uint32_t size = max_path;
  std::uint32_t type = 0;
  if (winenv::reg_query_value(key, name, &type, data, &size) != winenv::error_success) return {};
  return std::string(data, strnlen(data, size));
}

// The buffer must hold 261 bytes; longer text is silently cut to 260 characters.
void copy_cut(const std::string& text, char* buffer) {
  const std::size_t length = std::min(text.size(), max_path);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// The system's GetCurrentDirectory with a 261-character buffer: the length,
// or the size needed when it does not fit, or 0.
std::size_t system_current_directory(std::string& directory) {
  if (!winenv::get_current_directory(directory)) return 0;
  if (directory.size() >= path_buffer_size) {
    winenv::set_last_error(winenv::error_filename_exceed_range);
    // Counts the NUL, so 261 characters give 262. Any result of path_buffer_size or more therefore
    // means that the directory did not fit.
    return directory.size() + 1;
  }
  return directory.size();
}

}  // namespace

split_path_parts split_path(const std::string& path) {
  split_path_parts parts;
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest.erase(0, 2);
  }
  // The directory is removed before the dot is looked for, so a dot in a folder name is no
  // extension: C:\v1.2\tool has the name tool and an empty extension.
  const auto separator = rest.find_last_of("\\/");
  if (separator != std::string::npos) {
    parts.directory = rest.substr(0, separator + 1);
    rest.erase(0, separator + 1);
  }
  const auto dot = rest.find_last_of('.');
  if (dot != std::string::npos) {
    parts.extension = rest.substr(dot);
    rest.erase(dot);
  }
  parts.name = rest;
  return parts;
}

std::string parent_of(const std::string& path) {
  split_path_parts parts = split_path(path);
  if (!parts.directory.empty()) parts.directory.pop_back();
  return parts.drive + parts.directory;
}

std::string get_ejb_home() {
  std::string path = winenv::module_file_name();
  if (path.size() > max_path - 1) path.resize(max_path - 1);
  // The first pass removes the file name and the next two a folder each: X:\a\b\c\btexecjob.exe
  // becomes X:\a\b\c, X:\a\b and then X:\a.
  for (int pass = 0; pass < 3; ++pass) path = parent_of(path);
  return path;
}

std::string get_quorventis_home() { return parent_of(get_ejb_home()); }

std::string get_quorventis_jdk_home() { return get_quorventis_home() + "\\jdk"; }

std::string get_quorventis_quillorb_java_home() { return get_quorventis_home() + "\\QOB"; }

bool rti_read_program_files_dir(char* buffer) {
  // Emptied first, so the caller has a valid string even when false is returned.
  buffer[0] = '\0';
  const std::string folder = read_text_value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  if (folder.empty() || !winenv::directory_exists(folder)) return false;
  copy_cut(folder, buffer);
  return true;
}

// The sources are tried in order, and one that is unreadable or names a missing folder is passed
// over. Existence is checked for the registry folder, not for the subfolder appended to it. The
// buffer is always filled.
int rti_read_common_dll_dir(char* buffer) {
  const std::string common = read_text_value("SOFTWARE\\Velmora\\COMMON_DLL\\PathName", "Path00");
  if (!common.empty() && winenv::directory_exists(common)) {
    copy_cut(common, buffer);
    return 1001;
  }
  const std::string files = read_text_value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir");
  if (!files.empty() && winenv::directory_exists(files)) {
    copy_cut(files + "\\Velmora", buffer);
    return 1002;
  }
  const std::string programs = read_text_value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  if (!programs.empty() && winenv::directory_exists(programs)) {
    copy_cut(programs + "\\Common Files\\Velmora", buffer);
    return 1003;
  }
  copy_cut("C:\\Program Files\\Common Files\\Velmora", buffer);
  return 1004;
}

// Two limits apply. A directory over 260 characters is a reported failure, whereas one that merely
// exceeds the caller's capacity is an ordinary result without a message.
std::size_t rti_get_current_directory(std::size_t capacity, char* buffer) {
  std::string directory;
  const std::size_t result = system_current_directory(directory);
  if (result == 0 || result >= path_buffer_size) {
    rti_report_system_call("GetCurrentDirectory()", winenv::last_error(), 128, "rti_get_current_directory()");
    return 0;
  }
  if (result >= capacity) return result + 1;
  std::memcpy(buffer, directory.c_str(), result + 1);
  return result;
}

std::size_t rti_make_absolute_path(const char* path, char* buffer) {
  const std::size_t length = std::strlen(path);
  if (!split_path(path).drive.empty()) {
    std::memcpy(buffer, path, std::min(length, path_buffer_size - 1));
    return length;
  }
  char current[path_buffer_size] = {};
  const std::size_t current_length = rti_get_current_directory(path_buffer_size, current);
  if (current_length == 0) return 0;
  // The length includes the joining backslash: C:\w and logs give 4 + 1 + 4 = 9. It is returned
  // even if the path is not appended, so callers must compare it with the buffer size.
  const std::size_t total = current_length + 1 + length;
  std::memcpy(buffer, current, current_length);
  if (total < path_buffer_size) {
    buffer[current_length] = '\\';
    // The caller zero-fills the buffer (home.h): the copy needs no terminator of its own.
    std::memcpy(buffer + current_length + 1, path, length);  // NOLINT(bugprone-not-null-terminated-result)
  }
  return total;
}

}  // namespace batch
