// The progress notifier and the error reporter the program hands the
// engine, and the progress dialog they update.
#include <string>

#include "engine_state.h"
#include "message_box.h"
#include "run_log.h"
#include "string_table.h"
#include "winenv/user_interface.h"

namespace rvputil {
namespace detail {

// Keeps the engine's settings, phase and results in one process-wide state, and turns the engine's
// reports into dialog updates, log lines and error boxes. The state is built on the first call and
// shared by every function here, so a value set for one run stays until it is set again. The
// engine side calls report and notify, which forward to the function pointers held in the state.
// notify_progress and report_error do the showing: the phase decides between log and box, and
// start_progress_phase makes the next update set up the dialog again.
EngineState& engine_state() {
  static EngineState state;
  return state;
}

// Without a reporter the answer is 0, the same as report_error gives outside the restoring phase.
int report(int code, const std::string& path) {
  EngineState& state = engine_state();
  return state.reporter != nullptr ? state.reporter(code, path) : 0;
}

// The total and the processed count are read from the state, not passed in, so both have to be up
// to date before the call. Without a notifier nothing happens.
void notify(const std::string& target, char operation, const std::string& source) {
  EngineState& state = engine_state();
  if (state.notifier != nullptr) state.notifier(state.total, state.processed, target, operation, source);
}

}  // namespace detail

using detail::engine_state;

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
  int code;
  const char* log_line;  // phase 3
  string_id box;         // other phases
};

// The codes are plain numbers that report_error compares with its argument. 18 to 21 and 23 are
// missing because its switch returns for them first.
constexpr ErrorTexts error_texts[] = {
    {12, "ERROR Access denied for: %s\r\n", text_access_denied_for},
    {13, "ERROR Cannot copy:%s\r\n", text_cannot_copy},
    {14, "ERROR: %s Cannot be created\r\n", text_error_creating},
    {15, "ERROR: %sCannot be Deleted\r\n", text_error_deleting},
    {16, "ERROR: %s Not present\r\n", text_not_found},
    {17, "ERROR:Invalid PatchCsv\r\n", text_patch_csv_invalid},
    {24, "ERROR:Path Not Valid: %s\r\n", text_file_path_invalid},
};

}  // namespace

void set_progress_window(winenv::window_handle progress_dialog) { engine_state().progress_window = progress_dialog; }
void set_phase(engine_phase phase) { engine_state().phase = phase; }
engine_phase phase() { return engine_state().phase; }
void start_progress_phase() { engine_state().first_update_of_phase = true; }
bool restart_needed() { return engine_state().restart_needed; }
int restore_failures() { return engine_state().restore_failures; }
void set_entry_number(std::int32_t entry_number) { engine_state().entry_number = entry_number; }
void clear_restart_needed() { engine_state().restart_needed = false; }
void set_no_check_module_block(bool on) { engine_state().no_check_module_block = on; }
bool no_check_module_block() { return engine_state().no_check_module_block; }
void set_delay_write(bool on) { engine_state().delay_write_option = on; }
bool delay_write() { return engine_state().delay_write_option; }

bool queued_restart_copy(std::string_view path) {
  const auto& queue = engine_state().queue;
  if (!queue) return false;
  for (const detail::DelayedOperation& operation : *queue) {
    // Only a 'C' entry has a copy as its source; in a 'D' entry the source is the file to be
    // deleted.
    if (operation.kind == 'C' && operation.source == path) return true;
  }
  return false;
}

void update_progress(std::string_view path) {
  auto& state = engine_state();
  auto& ui = winenv::user_interface();
  const winenv::window_handle dialog = state.progress_window;
  // Position, range and step size are set before the step further down, so the first update
  // outside restoring already moves the new phase's bar from 0 to 1.
  if (state.first_update_of_phase) {
    state.first_update_of_phase = false;
    ui.pump_messages();
    ui.set_text(dialog, control_phase, load_text(phase_text(state.phase)));
    ui.set_progress_position(dialog, control_bar, 0);
    // The mask keeps the low 16 bits, so an entry number of 65546 would give a range of 10.
    ui.set_progress_range(dialog, control_bar, 0, static_cast<int>(state.entry_number & 0xFFFF));
    ui.set_progress_step(dialog, control_bar, 1);
    ui.pump_messages();
  }
  ui.set_text(dialog, control_path, path);
  if (state.phase != phase_restoring) ui.step_progress(dialog, control_bar);
  ui.pump_messages();
}

void notify_progress(int total, int processed, std::string_view target, char operation, std::string_view source_name) {
  // A string_view need not end in a null character, which the %s of the log lines relies on, so
  // the path is copied into a string first.
  const std::string path(target);
  if (path.empty()) {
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

int report_error(int code, std::string_view path_view) {
  auto& state = engine_state();
  const std::string path(path_view);
  const bool restoring = state.phase == phase_restoring;
  // 1 while restoring and 0 in the other phases, whatever the code is: a roll-back carries on past
  // a failure.
  const int answer = restoring ? 1 : 0;
  switch (code) {
    case 18:
      log_text("WARNING: %s already present\r\n", path.c_str());
      return answer;
    case 19:
      log_text("WARNING: %s not present\r\n", path.c_str());
      return answer;
    case 21:
      // A kept folder also counts as progress: its path is shown, and outside restoring the bar
      // moves one step.
      update_progress(path);
      log_text("WARNING: %s not present\r\n", path.c_str());
      return answer;
    case 20:
      state.restart_needed = true;
      return answer;
    case 23:
      // The copy that replaces a file in use at the next restart.
      log_text("Copied for replacement at restart: %s\r\n", path.c_str());
      return answer;
    default:
      break;
  }
  // Reached only by codes the switch did not return for, so warnings and restart reports leave the
  // count alone.
  if (restoring) ++state.restore_failures;
  for (const ErrorTexts& entry : error_texts) {
    if (entry.code != code) continue;
    if (restoring) {
      // The line for code 17 has no %s, so the path passed with it is simply not printed.
      log_text(entry.log_line, path.c_str());
    } else {
      error_box(state.progress_window, entry.box, text_error, winenv::mb_iconerror, path.c_str());
    }
    return answer;
  }
  // Reached when the code has no table row. The text is then a general one without the path, and
  // delay_write sends it to the log instead of a box even outside restoring.
  if (restoring || state.delay_write) {
    log_text("ERROR:Invalid PatchCsv\r\n");
  } else {
    error_box(state.progress_window, text_patch_application_error, text_error, winenv::mb_iconerror);
  }
  return answer;
}

}  // namespace rvputil
