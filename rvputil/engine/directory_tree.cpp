// Directory-tree deletion: a depth-first walk with FindFirstFile semantics.
#include "directory_tree.h"

#include <cstdint>
#include <string>

#include "winenv/file_system.h"
#include "winenv/find.h"

namespace rvputil {
namespace {

void clear_read_only(const std::string& path, std::uint32_t attributes) {
  if ((attributes & winenv::attribute_readonly) != 0)
    winenv::set_file_attributes(path, attributes & ~static_cast<std::uint32_t>(winenv::attribute_readonly));
}

}  // namespace

// The result speaks for the top directory alone: failures deeper down show only because a folder
// that still has entries cannot be removed.
bool delete_directory_tree(std::string_view path) {
  const std::string directory(path);
  // A read-only folder keeps its entries on this platform: clear it first.
  if (const std::uint32_t attributes = winenv::get_file_attributes(directory);
      attributes != winenv::invalid_file_attributes && (attributes & winenv::attribute_reparse_point) == 0) {
    clear_read_only(directory, attributes);
  }
  winenv::find_data entry;
  winenv::FindHandle listing = winenv::find_first_file(directory + "\\*", entry);
  // A listing that cannot be opened skips the walk, and the removal at the end still decides the
  // result.
  if (listing) {
    do {
      // Following "." or ".." would send the recursion back into this directory or up into its
      // parent.
      if (entry.name == "." || entry.name == "..") continue;
      const std::string child = directory + "\\" + entry.name;
      const bool link = (entry.attributes & winenv::attribute_reparse_point) != 0;
      if ((entry.attributes & winenv::attribute_directory) != 0) {
        if (!link) {
          // The result is dropped on purpose, since a child that stays makes the last
          // remove_directory fail.
          delete_directory_tree(child);  // removes the child itself too
          continue;
        }
        winenv::remove_directory(child);
      } else {
        if (!link) clear_read_only(child, entry.attributes);
        winenv::delete_file(child);
      }
    } while (winenv::find_next_file(listing, entry));
  }
  return winenv::remove_directory(directory);
}

}  // namespace rvputil
