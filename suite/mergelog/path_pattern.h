// Path patterns with '*' (any run of characters) and '?' (one character) in
// any component, '/' as separator, matched case-sensitively against the
// names the file system lists (files and folders alike).
#pragma once

#include <string>
#include <vector>

namespace mergelog {

// The existing paths a pattern names, depth first in listing order.
std::vector<std::string> expand_path_pattern(const std::string& pattern);

bool name_matches(const std::string& pattern, const std::string& name);

}  // namespace mergelog
