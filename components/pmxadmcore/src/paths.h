// Paths of the configuration: Windows or host form, relative ones taken
// against the server root, and the host path each names (through winenv's
// drive map).
#pragma once

#include <string>

namespace pmxadm {

// True for "/x", "\x" and "C:...".
bool is_absolute_path(const std::string& path);

// The path itself when absolute, otherwise root + "/" + path.
std::string server_relative(const std::string& root, const std::string& path);

// The host path a configured path names (trailing separators removed); false
// when its drive maps nowhere.
bool host_path_of(const std::string& root, const std::string& path, std::string& host);

}  // namespace pmxadm
