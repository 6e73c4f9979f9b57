// Separators in Windows paths, found character by character.
//
// In the double-byte code page a lead byte and the byte after it are one
// character, and that second byte may be 0x5C ('\'). A separator is therefore
// only ever found by walking the path from its start; looking at one byte, or
// at the byte before it, cannot tell. '/' (0x2F) is below every second byte,
// but is found by the same walk.
#include <cstdint>

#include "winenv/code_page.h"
#include "winenv/path.h"

namespace winenv {

std::size_t find_path_separator(std::string_view path, std::size_t from) {
  const std::uint32_t code_page = active_code_page();
  std::size_t at = from;
  while (at < path.size()) {
    if (is_path_separator(path[at])) return at;
    const bool lead = is_dbcs_lead_byte_ex(code_page, static_cast<unsigned char>(path[at]));
    at += lead && at + 1 < path.size() ? 2 : 1;
  }
  return std::string_view::npos;
}

std::size_t find_last_path_separator(std::string_view path) {
  std::size_t last = std::string_view::npos;
  for (std::size_t at = find_path_separator(path); at != std::string_view::npos;
       at = find_path_separator(path, at + 1)) {
    last = at;
  }
  return last;
}

bool ends_with_path_separator(std::string_view path) {
  return !path.empty() && find_last_path_separator(path) == path.size() - 1;
}

}  // namespace winenv
