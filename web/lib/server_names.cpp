/*
 * Checks names and paths by character and by component; a name has to pass its own character rules
 * first and then the path check, which finds the device names.
 */
#include "server_names.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace web {
namespace {

constexpr const char* name_forbidden = "\\/:,;*?\"<>|$%^'!()=+{}@[]~";

bool is_reserved(const std::string& base) {
  static const char* fixed[] = {"CON", "AUX", "PRN", "NUL"};
  for (const char* name : fixed) {
    if (strcasecmp(base.c_str(), name) == 0) return true;
  }
  // Only the digits 1 to 9 complete a port name, so "COM0" is not reserved.
  if (base.size() == 4 && (strncasecmp(base.c_str(), "COM", 3) == 0 || strncasecmp(base.c_str(), "LPT", 3) == 0)) {
    return base[3] >= '1' && base[3] <= '9';
  }
  return false;
}

}  // namespace

std::string conf_trim(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  std::size_t end = text.size();
  while (end > start && (text[end - 1] == '.' || text[end - 1] == ' ')) --end;
  return text.substr(start, end - start);
}

std::string conf_strip_space(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) out += c;
  }
  return out;
}

int conf_name_ok(const std::string& name) {
  bool only_dots = true;
  for (unsigned char c : name) {
    // strchr also matches the terminator of its list, so a zero byte inside the name is refused
    // too.
    if (c >= 128 || std::strchr(name_forbidden, c) != nullptr) return 0;
    only_dots = only_dots && c == '.';
  }
  // Still true for an empty name, which is refused here together with "." and "..".
  if (only_dots) return 0;
  return conf_path_ok(name);
}

int conf_path_ok(const std::string& path) {
  if (path.empty()) return 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    // A device name counts with any extension: "con.txt" is tested as "con", while "COM10" has
    // five characters and passes.
    const std::string base = component.substr(0, component.find('.'));
    if ((base.size() == 3 || base.size() == 4) && is_reserved(base)) return 0;
    start = end + 1;
  }
  return 1;
}

}  // namespace web
