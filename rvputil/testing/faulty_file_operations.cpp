/*
 * Wraps the system's file operations so that a test can break a run at one exact point. A counted
 * operation first asks fails(), which advances the shared counter and may fail the call or end the
 * process, then makes the real call, and passes its result through done(), which may end the
 * process afterwards. Deleting a tree is built from the counted operations themselves, so its
 * steps share the same numbering. A test can do one undisturbed run to learn the number of calls,
 * then repeat it with each number in turn.
 */
#include "faulty_file_operations.h"

#include <signal.h>
#include <unistd.h>

#include "winenv/error.h"
#include "winenv/find.h"

namespace rvputil::testing {
namespace {
FileOperations& real() { return system_file_operations(); }
}  // namespace

// The counter moves first, so numbers start at 1: with call_ 3 the first two calls pass and the
// third is hit, and with call_ 0 none is. A kill_after returns false here so that the real call
// still happens before done() acts. SIGKILL cannot be caught, so no destructor or cleanup runs.
bool FaultyFileOperations::fails() {
  if (++count_ != call_) return false;
  hit_ = true;
  if (what_ == fault::kill_before) ::kill(::getpid(), SIGKILL);
  if (what_ != fault::fail) return false;
  // The caller finds the chosen error where a failing system call would have left it.
  winenv::set_last_error(error_);
  return true;
}

// The real call is evaluated as the argument, so its effect is complete before the kill. Comparing
// the counter ties the kill to the call that was hit.
template <typename T>
T FaultyFileOperations::done(T result) {
  if (hit_ && count_ == call_ && what_ == fault::kill_after) ::kill(::getpid(), SIGKILL);
  return result;
}

std::uint32_t FaultyFileOperations::attributes(std::string_view path) { return real().attributes(path); }

bool FaultyFileOperations::set_attributes(std::string_view path, std::uint32_t attributes) {
  // When fails() is true, the && stops there: the real call is not made and the caller gets false.
  return !fails() && done(real().set_attributes(path, attributes));
}
bool FaultyFileOperations::times(std::string_view path, winenv::file_times& times) {
  return !fails() && done(real().times(path, times));
}
bool FaultyFileOperations::set_times(std::string_view path, winenv::file_time last_access,
                                     winenv::file_time last_write) {
  return !fails() && done(real().set_times(path, last_access, last_write));
}
bool FaultyFileOperations::copy(std::string_view source, std::string_view target, bool fail_if_exists) {
  return !fails() && done(real().copy(source, target, fail_if_exists));
}
bool FaultyFileOperations::copy_security(std::string_view source, std::string_view target) {
  return !fails() && done(real().copy_security(source, target));
}
bool FaultyFileOperations::delete_file(std::string_view path) { return !fails() && done(real().delete_file(path)); }
bool FaultyFileOperations::rename(std::string_view source, std::string_view target) {
  return !fails() && done(real().rename(source, target));
}
bool FaultyFileOperations::create_directory(std::string_view path) {
  return !fails() && done(real().create_directory(path));
}
bool FaultyFileOperations::remove_directory(std::string_view path) {
  return !fails() && done(real().remove_directory(path));
}
// Children go before their folder, since only an empty folder can be removed. Failed deletions do
// not stop the walk; they show in the result because the folder is then not empty. With two plain
// files, calls 1 and 2 delete them and call 3 removes the folder; if call 2 fails, call 3 fails
// too.
bool FaultyFileOperations::delete_tree(std::string_view path) {
  const std::string folder(path);
  if (const std::uint32_t attributes = real().attributes(folder);
      attributes != winenv::invalid_file_attributes && (attributes & winenv::attribute_readonly) != 0) {
    // Clearing the read-only bit goes through the counted method, so it takes a number of its own.
    set_attributes(folder, attributes & ~static_cast<std::uint32_t>(winenv::attribute_readonly));
  }
  winenv::find_data entry;
  winenv::FindHandle listing = winenv::find_first_file(folder + "\\*", entry);
  if (listing) {
    do {
      // Following these two entries would lead back into this folder or up into its parent.
      if (entry.name == "." || entry.name == "..") continue;
      const std::string child = folder + "\\" + entry.name;
      // A link to a folder is removed as an entry and not entered, or the files of its target
      // would be deleted.
      const bool link = (entry.attributes & winenv::attribute_reparse_point) != 0;
      if ((entry.attributes & winenv::attribute_directory) != 0 && !link) {
        delete_tree(child);
      } else if ((entry.attributes & winenv::attribute_directory) != 0) {
        remove_directory(child);
      } else {
        if (!link && (entry.attributes & winenv::attribute_readonly) != 0)
          set_attributes(child, entry.attributes & ~static_cast<std::uint32_t>(winenv::attribute_readonly));
        delete_file(child);
      }
    } while (winenv::find_next_file(listing, entry));
  }
  return remove_directory(folder);
}
bool FaultyFileOperations::open_for_write(std::string_view path) {
  return !fails() && done(real().open_for_write(path));
}
std::uint32_t FaultyFileOperations::temp_file(std::string_view folder, std::string_view prefix, std::string& name) {
  // Zero is the failure value here, and the name is left as the caller passed it.
  return fails() ? 0u : done(real().temp_file(folder, prefix, name));
}
bool FaultyFileOperations::schedule_restart_move(std::string_view source, std::string_view target) {
  return !fails() && done(real().schedule_restart_move(source, target));
}

void FaultyFileOperations::checkpoint() {
  if (!fails()) done(0);
}

}  // namespace rvputil::testing
