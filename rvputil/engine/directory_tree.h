// Deleting a directory tree: the engine's file operations, the backup
// deletion and the work folders all remove whole folders this way.
#pragma once

#include <string_view>

namespace rvputil {

// Deletes a directory with everything in it, clearing read-only attributes
// on the way; an entry that cannot be deleted does not stop the walk. A
// symbolic link inside is removed as a link: what it names is left alone.
// True when the directory itself was removed.
bool delete_directory_tree(std::string_view path);

}  // namespace rvputil
