// The patch engine: applies the rows of one PATCH.CSV, for one module, to
// that module's installation directory; the queue of restart-time
// replacements; the progress notifier and error reporter that the component
// restore and the uninstall hand it; the phase and restart-needed state that
// lives for the whole run.
#pragma once

#include <cstdint>
#include <string_view>

#include "winenv/user_interface.h"

namespace rvputil {

enum engine_result : int {
  engine_ok = 0,
  engine_missing = 16,  // PATCH.CSV, PATCH_DIR or the installation directory
  engine_invalid_csv = 17,
  engine_stopped = -1,       // stopped after a reported failure
  engine_data_missing = -2,  // stopped because a data file was missing
  engine_bad_row = -3,       // unrecognised operation or kind
};

enum engine_phase : int { phase_backing_up = 1, phase_uninstalling = 2, phase_restoring = 3 };

// Called once per processed row (operation 'A', 'M' or 'D'); with an empty
// target, once per call with the total.
using progress_notifier = void (*)(int total, int processed, std::string_view target, char operation,
                                   std::string_view source_name);
// Returns 1 to go on, 0 to stop.
using error_reporter = int (*)(int code, std::string_view path);

int apply_patch(std::string_view module_dir, std::string_view install_dir, std::string_view module, int delay_write,
                progress_notifier notifier, error_reporter reporter, int user_data = 0);

// Commits (schedules for the next restart) or discards the queued
// replacements, then forgets the queue. Does nothing without a queue.
void finish_delayed_operations(bool commit);

// The notifier and reporter the program uses.
void notify_progress(int total, int processed, std::string_view target, char operation, std::string_view source_name);
int report_error(int code, std::string_view path);

// Run-wide state.
void set_progress_window(winenv::window_handle progress_dialog);  // dialog 136, or no_window
void set_phase(engine_phase phase);
engine_phase phase();
void start_progress_phase();                  // the next progress update is the first of its phase
void update_progress(std::string_view path);  // the dialog update, without a log line
bool restart_needed();
// How many errors were reported while restoring (phase 3) in this run: a
// roll-back during which the count grew did not put everything back.
int restore_failures();
// The #ENTRY number the progress bar's range comes from, for a PATCH.CSV
// read outside the engine (the backup's, while its files are saved).
void set_entry_number(std::int32_t entry_number);
void clear_restart_needed();
void set_no_check_module_block(bool on);
bool no_check_module_block();
// The DelayWrite option of UNPATCH.INI, which the component restore hands
// the engine; off until set.
void set_delay_write(bool on);
bool delay_write();
// Whether a file is a restart-time copy of the current queue.
bool queued_restart_copy(std::string_view path);

}  // namespace rvputil
