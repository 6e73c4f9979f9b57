// Removing a server's directory tree. A symbolic link inside the tree is
// removed itself, never followed, so nothing outside the tree is touched.
#pragma once

#include <string>

namespace web {

// Removes a directory with everything in it, or a file; nothing there is no
// error. Returns 0, 2 (reported: the first failure counts and the walk goes
// on) or 3 (memory ran out; the walk stops).
int remove_tree(const std::string& path);

// Removes an empty directory, trying again twice after 100 ms while the
// system says it is not empty: 0 or 2 (reported). Not a directory: 0.
int remove_directory_itself(const std::string& path);

}  // namespace web
