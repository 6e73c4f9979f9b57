// Work folders of uninstalls, the run lock that tells dead runs from living
// ones, and the clearing of what dead runs left.
#include "work_folders.h"

#include <cctype>

#include "directory_tree.h"
#include "message_box.h"
#include "path_join.h"
#include "run_log.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/find.h"
#include "winenv/lock.h"
#include "winenv/path.h"
#include "winenv/temp_file.h"

namespace rvputil {
namespace {

// Keeps the temporary folders in which an uninstall puts replaced files, and clears old ones. A
// lock on the first byte of a shared file shows whether other runs are alive: enter_run takes it
// and its answer decides whether remove_dead_work_folders may be called. The lock's file object is
// a static that enter_run fills and leave_run empties. A folder marked by keep_work_folder is
// recognised by its marker file in later runs and left in place.
constexpr const char* lock_name = "RVPUTIL.LCK";
constexpr const char* keep_name = "RVPKEEP.TXT";

winenv::File& run_lock() {
  static winenv::File lock;
  return lock;
}

// "RVP", one to four hexadecimal digits, ".tmp": the names GetTempFileName
// gives with our prefix.
bool work_folder_name(std::string_view name) {
  constexpr std::string_view prefix = "RVP";
  constexpr std::string_view suffix = ".tmp";
  // The length must be 8 to 11 characters, which also keeps the substr calls below in range.
  // "RVPUTIL.tmp" has 11 and passes here, but its middle part "UTIL" fails the digit test.
  if (name.size() < prefix.size() + 1 + suffix.size() || name.size() > prefix.size() + 4 + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  for (const char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

}  // namespace

bool enter_run() {
  const std::string folder = winenv::temp_path();
  if (folder.empty()) return false;
  winenv::File& lock = run_lock();
  // Sharing lets several runs have the file open together; the byte lock, not the open, tells them
  // apart.
  lock = winenv::open_file(join_path(folder, lock_name), winenv::generic_read | winenv::generic_write,
                           winenv::share_read | winenv::share_write, winenv::disposition::open_always);
  if (!lock) return false;
  // Exclusive when nobody else holds it; then shared like every other run
  // (the conversion keeps the lock throughout).
  const bool alone = winenv::lock_file(lock, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately);
  // Flags of 0 ask for a shared lock and wait for it, where the attempt above gives up at once.
  winenv::lock_file(lock, 0, 1, 0);
  return alone;
}

void leave_run() { run_lock() = winenv::File(); }

void remove_dead_work_folders() {
  const std::string folder = winenv::temp_path();
  if (folder.empty()) return;
  winenv::find_data entry;
  winenv::FindHandle listing = winenv::find_first_file(join_path(folder, "RVP*.tmp"), entry);
  if (!listing) return;
  do {
    // The search pattern also matches longer and non-hexadecimal names. In a do-while loop,
    // continue still goes through find_next_file, so the listing moves on.
    if (!work_folder_name(entry.name)) continue;
    const std::string path = join_path(folder, entry.name);
    if ((entry.attributes & winenv::attribute_directory) == 0) {
      // The name reserved by a run stopped before it made the folder.
      if (entry.size == 0) winenv::delete_file(path);
      continue;
    }
    // The marker has to be looked for before the deletion. A folder that cannot be deleted is not
    // logged and is met again by a later clearing.
    if (winenv::get_file_attributes(join_path(path, keep_name)) != winenv::invalid_file_attributes) {
      log_text("Files an uninstall could not put back are kept in %s\r\n", path.c_str());
    } else if (delete_directory_tree(path)) {
      log_text("Removed the temporary directory %s of a stopped run\r\n", path.c_str());
    }
  } while (winenv::find_next_file(listing, entry));
}

std::optional<std::string> create_work_folder(winenv::window_handle dialog) {
  const std::string folder = winenv::temp_path();
  std::string name;
  if (folder.empty() || winenv::get_temp_file_name(folder, "RVP", 0, name) == 0) {
    log_system_error("GetTempFileName", folder.c_str());
    return std::nullopt;
  }
  // GetTempFileName made an empty file to reserve the name, and a directory cannot be created
  // while that file exists.
  winenv::delete_file(name);
  log_text("Creating temporary directory :%s\r\n ", name.c_str());
  if (!winenv::create_directory(name)) {
    error_box(dialog, text_error_creating, text_error, winenv::mb_iconerror, name.c_str());
    return std::nullopt;
  }
  return name;
}

void keep_work_folder(winenv::window_handle dialog, const std::string& folder) {
  const std::string note =
      "The files an uninstall replaced and could not put back, in PATCH.CSV and PATCH_DIR form per component.\r\n";
  winenv::File keep = winenv::open_file(join_path(folder, keep_name), winenv::generic_write, winenv::share_read,
                                        winenv::disposition::create_always);
  std::size_t written = 0;
  // Only the marker's presence is tested later, so the text is purely for the person who opens the
  // folder.
  if (keep) winenv::write_file(keep, note.data(), note.size(), written);
  error_box(dialog, text_work_folder_kept, text_error, winenv::mb_iconerror, folder.c_str());
}

}  // namespace rvputil
