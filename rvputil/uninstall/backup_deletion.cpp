// Backup deletion: each version marked removed, then its folder deleted.
#include "backup_deletion.h"

#include "directory_tree.h"
#include "run_log.h"
#include "version_key.h"

namespace rvputil {

int delete_backups(const std::string& program_dir, const std::string& unpatch_ini, const VersionList& versions,
                   int selected) {
  const std::vector<std::string>& keys = versions.keys;
  log_text("\r\n===Backup deletion Function Start===\r\n");
  int result = 0;
  // Both bounds count: a negative selection deletes nothing, and one past the end stops at the
  // last version.
  for (int i = 0; i <= selected && static_cast<std::size_t>(i) < keys.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    // Marked before the deletion, so a version whose folder goes only in part no longer counts as
    // applied.
    write_version_state(unpatch_ini, keys[at], state_removed);
    const std::string path = program_dir + versions.sanitized_keys[at];
    if (delete_directory_tree(path)) {
      log_text("Successfully deleted %s\r\n", path.c_str());
    } else {
      log_text(" %s could not be completely deleted\r\n", path.c_str());
      // One failure decides the result but does not end the loop; the newer versions up to
      // selected are still deleted.
      result = 1;
    }
  }
  log_text("\r\n===Backup deletion Function End===\r\n");
  return result;
}

}  // namespace rvputil
