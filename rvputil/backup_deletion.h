// Deleting version backups, and the directory-tree deletion that the
// uninstall and the patch engine use as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rvputil {

// Deletes a directory with everything in it, clearing read-only attributes
// on the way; an entry that cannot be deleted does not stop the walk. A
// symbolic link inside is removed as a link: what it names is left alone.
// True when the directory itself was removed.
bool delete_directory_tree(std::string_view path);

// Deletes the backups of the versions 0 to selected (oldest first): each is
// first marked REMOVED in UNPATCH.INI (under its unsanitized key), then its
// directory "<program dir><sanitized key>" is deleted and the outcome
// logged. program_dir ends in '\'. Returns 0 when every directory went, 1
// otherwise.
int delete_backups(const std::string& program_dir, const std::string& unpatch_ini, int selected,
                   const std::vector<std::string>& sanitized_keys, const std::vector<std::string>& keys);

}  // namespace rvputil
