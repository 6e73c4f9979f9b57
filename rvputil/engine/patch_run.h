// One run of the patch engine: what the engine, the component restore and
// the uninstall share from one call to the next while versions are removed.
// It owns the file operations every step goes through (the system's, or a
// test's faulty double), the DelayWrite option, the phase shown in the
// progress dialog, the queue of restart-time replacements, and what the run
// has come to (a restart needed, failures while restoring). Whoever runs an
// uninstall makes one and hands it down; nothing of it is process-wide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_operations.h"
#include "winenv/user_interface.h"

namespace rvputil {

enum engine_phase : int { phase_backing_up = 1, phase_uninstalling = 2, phase_restoring = 3 };

// What the engine reports about a row or a file, beside its progress. The
// values are those of the run log's and the error boxes' texts.
enum class engine_report : int {
  access_denied = 12,        // opening for writing failed
  cannot_copy = 13,          // replacing an existing file failed
  cannot_create = 14,        // a new file or folder could not be made
  cannot_delete = 15,        // deleting failed
  not_present = 16,          // PATCH.CSV, PATCH_DIR, a data file or the installation directory
  invalid_csv = 17,          // PATCH.CSV does not read
  already_present = 18,      // an add row found its target
  absent = 19,               // a modify or delete row found nothing
  replaced_at_restart = 20,  // a file in use, queued for the next restart
  folder_kept = 21,          // a folder of a delete row could not be removed
  restart_copy = 23,         // the copy a restart-time replacement moves
  path_invalid = 24,         // a row path outside the installation directory or too long
};

// What becomes of the queued restart-time operations.
enum class queue_end {
  commit,   // scheduled for the next restart
  discard,  // forgotten, their copies deleted
};

struct DelayedOperation {
  std::string source;
  std::string target;  // empty for a deletion
  char kind = 'C';     // 'C' replace the target by the source, 'D' delete the source
};

class PatchRun {
 public:
  explicit PatchRun(FileOperations& files = system_file_operations()) : files_(&files) {}

  FileOperations& files() const { return *files_; }

  // UNPATCH.INI's DelayWrite: a file in use is replaced (or deleted) at the
  // next restart instead of failing its row.
  bool delay_write = false;
  // The PATCH.INI read last said nocheckmoduleblock: a module whose
  // installation directory is missing is skipped.
  bool no_check_module_block = false;
  // Dialog 136 that shows the progress, or no_window.
  winenv::window_handle progress_window = winenv::no_window;

  void set_phase(engine_phase phase) { phase_ = phase; }
  engine_phase phase() const { return phase_; }
  // The next progress update is the first of its phase: it sets the phase
  // text and the bar's range.
  void start_progress_phase() { first_update_of_phase_ = true; }
  // The #ENTRY number the progress bar's range comes from (of the PATCH.CSV
  // read last).
  void set_entry_number(std::int32_t entry_number) { entry_number_ = entry_number; }
  std::int32_t entry_number() const { return entry_number_; }
  // The dialog update, without a log line.
  void update_progress(std::string_view path);
  // One processed row (operation 'A', 'M' or 'D'), logged and shown; with an
  // empty target, the total.
  void notify_progress(int total, int processed, std::string_view target, char operation, std::string_view source_name);
  // Logs or shows a report as the phase wants it; true to go on, false to
  // stop the PATCH.CSV.
  bool report(engine_report code, std::string_view path);

  bool restart_needed() const { return restart_needed_; }
  void clear_restart_needed() { restart_needed_ = false; }
  // How many errors were reported while restoring (phase 3) in this run: a
  // roll-back during which the count grew did not put everything back.
  int restore_failures() const { return restore_failures_; }

  // The restart-time operations of the current component, until they are
  // committed (scheduled for the next restart) or discarded.
  void start_queue() {
    if (!queue_) queue_.emplace();
  }
  void queue(DelayedOperation operation) { queue_->push_back(std::move(operation)); }
  // Commits or discards the queue, then forgets it. Nothing without one.
  void finish_delayed_operations(queue_end end);
  // Whether a file is a restart-time copy of the current queue.
  bool queued_restart_copy(std::string_view path) const;

 private:
  FileOperations* files_;
  engine_phase phase_ = phase_uninstalling;
  bool first_update_of_phase_ = true;
  std::int32_t entry_number_ = 0;
  bool restart_needed_ = false;
  int restore_failures_ = 0;
  std::optional<std::vector<DelayedOperation>> queue_;
};

}  // namespace rvputil
