// Dialog 129: the program directory, the run log, the settings and the
// choice of operation.
#include "dialog_support.h"
#include "dialog_templates.h"
#include "dialogs.h"
#include "message_box.h"
#include "path_join.h"
#include "run_log.h"
#include "uninstall_record.h"
#include "winenv/path.h"
#include "work_folders.h"

namespace rvputil {
namespace {

// Ties a radio button to the explanation shown when it is chosen; a new operation needs a row here
// and a branch in run_operation.
struct operation {
  int radio;
  string_id explanation;
};
constexpr operation operations[] = {
    {control_show_history, text_explain_history},
    {control_uninstall, text_explain_uninstall},
    {control_delete_backup, text_explain_delete},
};

// Keeps the trailing separator, so "C:\patch\rvputil" gives "C:\patch\". A name without a
// separator gives an empty string.
std::string directory_of(std::string_view file) {
  const auto end = winenv::find_last_path_separator(file);
  return end == std::string_view::npos ? std::string() : std::string(file.substr(0, end + 1));
}

// False when the dialog cannot go on (it has been ended).
bool initialise(Program& program, std::string_view program_file, winenv::window_handle dialog) {
  winenv::UserInterface& ui = winenv::user_interface();
  // Everything below builds on this directory: the settings file and the log are both joined to
  // it, so it has to be set first.
  program.directory = directory_of(program_file);
  winenv::set_current_directory(program.directory);
  program.unpatch_ini = join_path(program.directory, "UNPATCH.INI");
  // Without a log the box is all that is left to tell the user, and the
  // exit status to tell a script.
  if (const std::string log = join_path(program.directory, "RVPUTILDLL.LOG"); !open_run_log(log)) {
    show_error(text_error_creating, log.c_str());
    program.exit_status = 1;
    return false;
  }
  // Read after the log is open, so that a failure here can be logged as well as shown.
  if (!read_program_settings(program)) {
    show_error(text_error_reading, "Unpatch.Ini");
    return false;
  }
  if (!program.settings.administrator) {
    show_error(text_need_administrator);
    return false;
  }
  // When another run is alive this block is skipped and the dialog opens all the same; the
  // leftovers then wait for a later start.
  if (enter_run()) {
    // No other run is alive: whatever a stopped one left is finished or
    // cleared now.
    remove_dead_work_folders();
    // A finished uninstall changes the version states and the current version, so the settings
    // read above are stale and are read again. When nothing was finished, the && skips the second
    // read.
    if (finish_interrupted_uninstalls(program.engine.files(), program.directory, program.settings) &&
        !read_program_settings(program)) {
      show_error(text_error_reading, "Unpatch.Ini");
      return false;
    }
  }
  // Comes after the clean-up, so the version shown is the one that holds now: 0101, not 0102, when
  // the uninstall of 0102 has just been finished.
  fill_identity(dialog, program);
  ui.set_checked(dialog, control_show_history, true);
  // Matches the radio button checked on opening; from then on the command handler keeps the two in
  // step.
  ui.set_text(dialog, control_explanation, load_text(text_explain_history));
  return true;
}

void run_operation(Program& program, winenv::window_handle dialog) {
  winenv::UserInterface& ui = winenv::user_interface();
  if (ui.checked(dialog, control_show_history)) {
    run_history_dialog(program, dialog);
    return;
  }
  const bool uninstall = ui.checked(dialog, control_uninstall);
  // With none of the three buttons checked, OK does nothing.
  if (!uninstall && !ui.checked(dialog, control_delete_backup)) return;
  if (!program.settings.administrator) {
    show_error(text_need_administrator);
    return;
  }
  if (uninstall) {
    run_restore_dialog(program, dialog);
    // The restore dialog has re-read the settings by now, so this shows the version left after the
    // uninstall, or the same one after a cancel.
    ui.set_text(dialog, control_current_version, program.settings.current_version);
  } else {
    run_backup_delete_dialog(program, dialog);
  }
}

}  // namespace

void run_main_dialog(Program& program, std::string_view program_file) {
  winenv::UserInterface& ui = winenv::user_interface();
  ui.run_dialog(winenv::pick_dialog(dialog_resource_of(dialog_initial_screen)), winenv::no_window,
                [&](winenv::window_handle dialog, const winenv::dialog_event& event) {
                  if (event.kind == winenv::dialog_event::init) {
                    if (!initialise(program, program_file, dialog)) ui.end_dialog(dialog, winenv::id_cancel);
                    return;
                  }
                  if (event.kind != winenv::dialog_event::command) return;
                  // Ids of other controls match no row, so OK and Cancel pass through this loop
                  // without effect.
                  for (const operation& choice : operations)
                    if (event.control == choice.radio)
                      ui.set_text(dialog, control_explanation, load_text(choice.explanation));
                  if (event.control == winenv::id_ok) run_operation(program, dialog);
                  if (event.control == winenv::id_cancel) ui.end_dialog(dialog, winenv::id_cancel);
                });
}

}  // namespace rvputil
