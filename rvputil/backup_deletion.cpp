// Backup deletion: a depth-first walk with FindFirstFile semantics.
#include "backup_deletion.h"

#include "run_log.h"
#include "version_key.h"
#include "winenv/file_system.h"
#include "winenv/find.h"

namespace rvputil {
namespace {

// Removes backup directories from the inside out and records each removal. The tree deletion
// empties a directory entry by entry, calling itself for real subdirectories, and then removes the
// directory. The backup deletion runs it for one version after another and folds the outcomes into
// one result. This helper clears a set read-only bit and keeps the other attributes.
void clear_read_only(const std::string& path, std::uint32_t attributes) {
  if ((attributes & winenv::attribute_readonly) != 0)
    winenv::set_file_attributes(path, attributes & ~static_cast<std::uint32_t>(winenv::attribute_readonly));
}

}  // namespace

bool delete_directory_tree(std::string_view path) {
  const std::string directory(path);
  // A read-only folder keeps its entries on this platform: clear it first.
  if (const std::uint32_t attributes = winenv::get_file_attributes(directory);
      attributes != winenv::invalid_file_attributes && (attributes & winenv::attribute_reparse_point) == 0) {
    clear_read_only(directory, attributes);
  }
  winenv::find_data entry;
  winenv::FindHandle listing = winenv::find_first_file(directory + "\\*", entry);
  if (listing) {
    do {
      if (entry.name == "." || entry.name == "..") continue;
      const std::string child = directory + "\\" + entry.name;
      const bool link = (entry.attributes & winenv::attribute_reparse_point) != 0;
      // A linked directory is removed as an entry and not entered, which keeps the walk out of the
      // tree it points to. The recursive result is ignored: if something stays behind, removing
      // the parent below fails and reports it.
      if ((entry.attributes & winenv::attribute_directory) != 0) {
        if (!link) {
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

int delete_backups(const std::string& program_dir, const std::string& unpatch_ini, int selected,
                   const std::vector<std::string>& sanitized_keys, const std::vector<std::string>& keys) {
  log_text("\r\n===Backup deletion Function Start===\r\n");
  int result = 0;
  // Both bounds count: selected 2 with five keys handles 0, 1 and 2, selected 9 stops after the
  // fifth key, and -1 does nothing. A failed version does not end the loop.
  for (int i = 0; i <= selected && static_cast<std::size_t>(i) < keys.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    write_version_state(unpatch_ini, keys[at], state_removed);
    const std::string path = program_dir + sanitized_keys[at];
    if (delete_directory_tree(path)) {
      log_text("Successfully deleted %s\r\n", path.c_str());
    } else {
      log_text(" %s could not be completely deleted\r\n", path.c_str());
      result = 1;
    }
  }
  log_text("\r\n===Backup deletion Function End===\r\n");
  return result;
}

}  // namespace rvputil
