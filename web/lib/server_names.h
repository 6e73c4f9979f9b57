// The checks the web server tools make on a server name and on the paths
// given on their command lines: a name must be usable as a Windows folder
// name and a path may not name a device (CON, AUX, PRN, NUL, COM1-9, LPT1-9)
// in any of its components.
#pragma once

#include <string>

namespace web {

// Leading blanks skipped, trailing dots and blanks cut.
std::string conf_trim(const std::string& text);
// The text without any whitespace.
std::string conf_strip_space(const std::string& text);

int conf_name_ok(const std::string& name);
int conf_path_ok(const std::string& path);

}  // namespace web
