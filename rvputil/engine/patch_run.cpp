// The run's progress and reports: the progress dialog, the run log and the
// error boxes, as the phase wants them; and the queue of restart-time
// replacements.
#include "patch_run.h"

#include <string>

#include "message_box.h"
#include "run_log.h"
#include "staged_copy.h"
#include "string_table.h"

namespace rvputil {
namespace {

// Dialog 136: the phase, the path being worked on, the bar.
constexpr int control_phase = 1013;
constexpr int control_path = 1009;
constexpr int control_bar = 1010;

string_id phase_text(engine_phase phase) {
  switch (phase) {
    case phase_backing_up:
      return text_phase_backing_up;
    case phase_restoring:
      return text_phase_restoring;
    default:
      return text_phase_uninstalling;
  }
}

struct ErrorTexts {
  engine_report code;
  const char* log_line;  // phase 3
  string_id box;         // other phases
};

// Rows are found by code, not by position. Codes that the switch in report handles return before
// the lookup and need no row.
constexpr ErrorTexts error_texts[] = {
    {engine_report::access_denied, "ERROR Access denied for: %s\r\n", text_access_denied_for},
    {engine_report::cannot_copy, "ERROR Cannot copy:%s\r\n", text_cannot_copy},
    {engine_report::cannot_create, "ERROR: %s Cannot be created\r\n", text_error_creating},
    {engine_report::cannot_delete, "ERROR: %sCannot be Deleted\r\n", text_error_deleting},
    {engine_report::not_present, "ERROR: %s Not present\r\n", text_not_found},
    {engine_report::invalid_csv, "ERROR:Invalid PatchCsv\r\n", text_patch_csv_invalid},
    {engine_report::path_invalid, "ERROR:Path Not Valid: %s\r\n", text_file_path_invalid},
};

}  // namespace

void PatchRun::update_progress(std::string_view path) {
  auto& ui = winenv::user_interface();
  const winenv::window_handle dialog = progress_window;
  // The flag is cleared before messages are pumped, so an update reached from inside the pump does
  // not set up the phase a second time.
  if (first_update_of_phase_) {
    first_update_of_phase_ = false;
    ui.pump_messages();
    ui.set_text(dialog, control_phase, load_text(phase_text(phase_)));
    ui.set_progress_position(dialog, control_bar, 0);
    // Only the low 16 bits of the entry number reach the bar: 300 gives a range of 300, but 65546
    // gives 10.
    ui.set_progress_range(dialog, control_bar, 0, static_cast<int>(entry_number_ & 0xFFFF));
    ui.set_progress_step(dialog, control_bar, 1);
    ui.pump_messages();
  }
  ui.set_text(dialog, control_path, path);
  if (phase_ != phase_restoring) ui.step_progress(dialog, control_bar);
  ui.pump_messages();
}

void PatchRun::notify_progress(int total, int processed, std::string_view target, char operation,
                               std::string_view source_name) {
  const std::string path(target);
  if (path.empty()) {
    // The call for the total still goes on to update_progress, so it can be the one that sets up
    // the phase, and outside restoring it also moves the bar one step.
    log_text("Total number of files to be processed: %d\r\n", total);
  } else if (operation == 'A') {
    log_text("(%d)CREATED %s \r\n", processed, path.c_str());
  } else if (operation == 'M') {
    log_text("(%d)COPIED %s to %s \r\n", processed, std::string(source_name).c_str(), path.c_str());
  } else if (operation == 'D') {
    log_text("(%d)DELETED %s \r\n", processed, path.c_str());
  }
  update_progress(path);
}

// The answer depends on the phase alone: restoring goes on after any report, while the other
// phases stop even after a warning or a queued replacement. The code only decides what is logged,
// shown or counted.
bool PatchRun::report(engine_report code, std::string_view path_view) {
  const std::string path(path_view);
  const bool restoring = phase_ == phase_restoring;
  switch (code) {
    case engine_report::already_present:
      log_text("WARNING: %s already present\r\n", path.c_str());
      return restoring;
    case engine_report::absent:
      log_text("WARNING: %s not present\r\n", path.c_str());
      return restoring;
    case engine_report::folder_kept:
      update_progress(path);
      log_text("WARNING: %s not present\r\n", path.c_str());
      return restoring;
    case engine_report::replaced_at_restart:
      restart_needed_ = true;
      return restoring;
    case engine_report::restart_copy:
      // The copy that replaces a file in use at the next restart.
      log_text("Copied for replacement at restart: %s\r\n", path.c_str());
      return restoring;
    default:
      break;
  }
  // Warnings and restart reports have returned above, so only errors count, among them a code
  // without a table row. The class never lowers the count, so a roll-back is judged by comparing
  // the values before and after it.
  if (restoring) ++restore_failures_;
  for (const ErrorTexts& entry : error_texts) {
    if (entry.code != code) continue;
    if (restoring) {
      log_text(entry.log_line, path.c_str());
    } else {
      error_box(progress_window, entry.box, text_error, winenv::mb_iconerror, path.c_str());
    }
    return restoring;
  }
  if (restoring || delay_write) {
    log_text("ERROR:Invalid PatchCsv\r\n");
  } else {
    error_box(progress_window, text_patch_application_error, text_error, winenv::mb_iconerror);
  }
  return restoring;
}

// Take a queue with a 'C' from a.tmp to a.dll and a 'D' of b.dll. A commit schedules a.tmp over
// a.dll and b.dll with an empty target, which means deletion. A discard deletes a.tmp and leaves
// b.dll alone, because the source of a 'D' is the real file and not a copy.
void PatchRun::finish_delayed_operations(queue_end end) {
  if (!queue_) return;
  const bool commit = end == queue_end::commit;
  for (const DelayedOperation& operation : *queue_) {
    if (commit) {
      files().schedule_restart_move(operation.source, operation.kind == 'C' ? operation.target : std::string());
    } else if (operation.kind == 'C') {
      discard_file(files(), operation.source);
    }
  }
  // This drops the queue itself, not just its entries. queue() dereferences it, so start_queue()
  // has to run again before another operation is added.
  queue_.reset();
}

bool PatchRun::queued_restart_copy(std::string_view path) const {
  if (!queue_) return false;
  for (const DelayedOperation& operation : *queue_) {
    if (operation.kind == 'C' && operation.source == path) return true;
  }
  return false;
}

}  // namespace rvputil
