// Parsing and normalising Windows paths, without touching the system.
// Shared by the path mapping and the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winenv::detail {

struct parsed_path {
  char drive = 0;       // upper-case letter, 0 when the path names none
  bool rooted = false;  // a separator follows the drive (or starts the path)
  bool trailing_separator = false;
  std::vector<std::string> parts;  // the names between separators
};

// Splits a path into drive, root and names, at separators that are whole
// characters of the active code page. False for network and device
// paths ("\\server\share", "\\.\pipe\x"); "\\?\" before a drive path is
// dropped, as the system does.
bool parse_windows_path(std::string_view path, parsed_path& parsed);

// Drops "." and resolves ".." against the names before it (never above the
// root).
void normalise_parts(std::vector<std::string>& parts);

// "X:\a\b" (or "\a\b" without a drive), with the trailing separator when asked
// for and the path is not a root.
std::string format_windows_path(const parsed_path& parsed);

}  // namespace winenv::detail
