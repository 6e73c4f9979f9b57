// Windows path syntax: the part of path handling that needs no system call.
#include "internal/windows_path.h"

#include <algorithm>
#include <cctype>

#include "winenv/path.h"

namespace winenv::detail {
namespace {

bool is_drive_prefix(std::string_view path) {
  // The cast matters: isalpha is undefined for the negative values that a plain char can have.
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) != 0;
}

}  // namespace

bool parse_windows_path(std::string_view path, parsed_path& parsed) {
  parsed = parsed_path{};
  // Must come before the test for network paths, since both forms begin with two separators.
  if (path.size() >= 4 && is_path_separator(path[0]) && is_path_separator(path[1]) && path[2] == '?' &&
      is_path_separator(path[3])) {
    path.remove_prefix(4);
    if (!is_drive_prefix(path)) return false;
  }
  if (path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1])) return false;
  if (is_drive_prefix(path)) {
    parsed.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    path.remove_prefix(2);
  }
  parsed.rooted = !path.empty() && is_path_separator(path.front());
  parsed.trailing_separator = ends_with_path_separator(path);
  std::size_t start = 0;
  while (start <= path.size()) {
    // The cap keeps end inside the text, so the last round sets start to size + 1 and the loop
    // ends. Empty parts, as between doubled separators, are dropped.
    const std::size_t end = std::min(find_path_separator(path, start), path.size());
    if (end > start) parsed.parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

void normalise_parts(std::vector<std::string>& parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." with nothing left to undo is dropped, in relative paths too: "..", "x" becomes "x".
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(part));
  }
  parts = std::move(out);
}

std::string format_windows_path(const parsed_path& parsed) {
  std::string text;
  if (parsed.drive != 0) {
    text += parsed.drive;
    text += ':';
  }
  if (parsed.rooted) text += '\\';
  for (std::size_t i = 0; i < parsed.parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += parsed.parts[i];
  }
  if (parsed.trailing_separator && !parsed.parts.empty()) text += '\\';
  return text;
}

}  // namespace winenv::detail
