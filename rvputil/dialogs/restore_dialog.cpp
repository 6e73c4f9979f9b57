// Dialog 131: choosing the version to uninstall, and the uninstall itself
// under the progress dialog 136.
#include "dialog_support.h"
#include "dialog_templates.h"
#include "dialogs.h"
#include "message_box.h"
#include "run_log.h"
#include "uninstall.h"
#include "version_key.h"

namespace rvputil {
namespace {

// Fills the dialog, or returns false for the caller to end it. The checks run before the list is
// filled, so a failed one leaves no half-filled list behind.
bool initialise(Program& program, VersionList& versions, winenv::window_handle dialog) {
  winenv::UserInterface& ui = winenv::user_interface();
  fill_identity(dialog, program);
  if (!reread_settings(program, &versions)) return false;
  // One missing backup refuses the whole dialog, even if a different version would have been
  // chosen: an uninstall also takes every later version and needs their backups. The folder name
  // is the sanitized key, AP_0102_20070601_090000 for the key AP:0102_20070601_090000.
  for (const auto& sanitized : versions.sanitized_keys)
    if (check_backup_directory(program, sanitized).empty()) return false;
  if (versions.keys.empty()) {
    show_error(text_nothing_to_uninstall);
    return false;
  }
  std::string history;
  if (!read_history_text(program, history)) return false;
  ui.set_text(dialog, control_restore_history, history);
  // Rows are added in the order of keys, so a row number is also the index into versions. Sorting
  // or filtering the list alone would uninstall the wrong version.
  for (const auto& key : versions.keys) ui.add_row(dialog, control_version_list, {version_display_name(key)});
  return true;
}

// Runs after the user has confirmed. Both buttons are hidden for the duration, and the dialog then
// ends with OK whatever the uninstall's outcome; unpatch_function's result is not looked at here.
void uninstall(Program& program, const VersionList& versions, int selected, winenv::window_handle dialog) {
  winenv::UserInterface& ui = winenv::user_interface();
  ui.show(dialog, winenv::id_ok, false);
  ui.show(dialog, winenv::id_cancel, false);
  // Unlike run_dialog, this returns while the dialog is still open, so the uninstall can run and
  // report to it; it has to be destroyed explicitly below.
  const winenv::window_handle progress =
      ui.create_dialog(winenv::pick_dialog(dialog_resource_of(dialog_progress)), dialog,
                       [](winenv::window_handle, const winenv::dialog_event&) {});  // driven by the uninstall
  log_section_start("UNINSTALL");
  UninstallRun run(program.engine, program.settings, program.directory, progress);
  unpatch_function(run, versions, selected);
  log_section_end("UNINSTALL");
  // The versions gone changed the current version (also when a restart is
  // still needed): show the one now in the registry.
  if (read_program_settings(program)) ui.set_text(dialog, control_current_version, program.settings.current_version);
  ui.show(dialog, winenv::id_ok, true);
  ui.show(dialog, winenv::id_cancel, true);
  ui.destroy_dialog(progress);
  ui.end_dialog(dialog, winenv::id_ok);
}

// Without a selection, or on any answer but Yes, it returns with the dialog still open and nothing
// changed, so the user can choose again.
void confirm_and_uninstall(Program& program, const VersionList& versions, winenv::window_handle dialog) {
  const std::vector<int> selection = winenv::user_interface().selected_rows(dialog, control_version_list);
  if (selection.empty()) {
    show_error(text_no_version_selected);
    return;
  }
  if (question_box(dialog, text_confirm_uninstall, text_confirmation, winenv::mb_yesno | winenv::mb_iconquestion) !=
      winenv::id_yes)
    return;
  // The first selected row is the one used; unpatch_function works out the later versions from it.
  uninstall(program, versions, selection.front(), dialog);
}

}  // namespace

void run_restore_dialog(Program& program, winenv::window_handle owner) {
  winenv::UserInterface& ui = winenv::user_interface();
  // Filled when the dialog opens and used again at OK, so it lives outside the handler, which is
  // called once per event.
  VersionList versions;
  bool busy = false;  // an uninstall is running: Esc must not end the dialog under it
  ui.run_dialog(winenv::pick_dialog(dialog_resource_of(dialog_restore)), owner,
                [&](winenv::window_handle dialog, const winenv::dialog_event& event) {
                  switch (event.kind) {
                    case winenv::dialog_event::init:
                      if (!initialise(program, versions, dialog)) ui.end_dialog(dialog, winenv::id_cancel);
                      return;
                    case winenv::dialog_event::focus:
                      // No caret in the read-only history: the focus goes to the list.
                      if (event.control == control_restore_history) ui.set_focus(dialog, control_version_list);
                      return;
                    case winenv::dialog_event::command:
                      // Commands can arrive while the question box or the uninstall is still on
                      // the stack. Both OK and Cancel are dropped then, so a second uninstall
                      // cannot start inside the first.
                      if (busy) return;
                      if (event.control == winenv::id_ok) {
                        busy = true;
                        confirm_and_uninstall(program, versions, dialog);
                        // Cleared on return, since after a No or a missing selection the dialog
                        // stays open and must react again.
                        busy = false;
                      }
                      if (event.control == winenv::id_cancel) ui.end_dialog(dialog, winenv::id_cancel);
                      return;
                    default:
                      return;
                  }
                });
}

}  // namespace rvputil
