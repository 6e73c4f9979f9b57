// Dialog 132: choosing the newest backup to delete; every older one goes
// with it, so the list marks them too.
#include <algorithm>

#include "backup_deletion.h"
#include "dialog_support.h"
#include "dialog_templates.h"
#include "dialogs.h"
#include "message_box.h"
#include "path_join.h"
#include "profile_values.h"
#include "run_log.h"
#include "version_key.h"

namespace rvputil {
namespace {

// Fills a list with the backed-up versions, keeps the selection a gapless run from the oldest row,
// and deletes that run after a confirmation. Row numbers double as indexes into the version list,
// so the newest selected row alone describes what to delete. That number lives in the dialog
// runner: selection events set it and the OK button hands it on. The value here lies below every
// row number and means that nothing is selected.
constexpr int no_selection = -1;
constexpr int column_width_pixels = 128;

// Checks every backup before the dialog can be used: one missing directory or unreadable size
// makes it return false, and the caller then cancels the dialog. An empty version list is a
// successful read, so it needs its own message here.
bool initialise(Program& program, VersionList& versions, winenv::window_handle dialog) {
  winenv::UserInterface& ui = winenv::user_interface();
  fill_identity(dialog, program);
  if (!reread_settings(program, &versions)) return false;
  if (versions.keys.empty()) {
    show_error(text_nothing_to_delete);
    return false;
  }
  ui.add_column(dialog, control_version_list, load_text(text_column_version), column_width_pixels);
  ui.add_column(dialog, control_version_list, load_text(text_column_size), column_width_pixels);
  ui.clear_rows(dialog, control_version_list);
  // Rows are added in key order to a cleared list, so row i stays version i. Sorting or skipping
  // rows here would make the selection delete other versions.
  for (std::size_t i = 0; i < versions.keys.size(); ++i) {
    const std::string directory = check_backup_directory(program, versions.sanitized_keys[i]);
    if (directory.empty()) return false;
    const auto disk_size = read_bounded(join_path(directory, "UNPATCHINFO.INI"), "!unpatch", "disksize", 11);
    if (!disk_size) {
      show_error(text_not_valid, "disksize", directory.c_str());
      return false;
    }
    ui.add_row(dialog, control_version_list, {version_display_name(versions.keys[i]), *disk_size});
  }
  return true;
}

// The newest row the user selected; every older row is marked with it.
int follow_selection(winenv::window_handle dialog) {
  winenv::UserInterface& ui = winenv::user_interface();
  const std::vector<int> rows = ui.selected_rows(dialog, control_version_list);
  if (rows.empty()) return no_selection;
  const int newest = *std::max_element(rows.begin(), rows.end());
  // With rows 1 and 3 selected, newest is 3 and rows 0 to 2 get selected too. Running this again
  // on the result gives 3 again, so a repeated selection event changes nothing.
  for (int row = 0; row < newest; ++row) ui.select_row(dialog, control_version_list, row, true);
  return newest;
}

// A missing selection or any answer but Yes leaves the dialog open. Once the deletion has run, the
// dialog ends with OK even if an error box reported a failure.
void confirm_and_delete(const Program& program, const VersionList& versions, int selection,
                        winenv::window_handle dialog) {
  if (selection == no_selection) {
    show_error(text_no_version_selected);
    return;
  }
  if (question_box(dialog, text_confirm_delete, text_confirmation, winenv::mb_yesno | winenv::mb_iconquestion) !=
      winenv::id_yes)
    return;
  log_section_start("Remove backup");
  if (delete_backups(program.directory, program.unpatch_ini, versions, selection) != 0)
    show_error(text_backup_not_deleted);
  log_section_end("Remove backup");
  winenv::user_interface().end_dialog(dialog, winenv::id_ok);
}

}  // namespace

// The handler captures the version list and the selection by reference, so it may run only until
// run_dialog returns. The init event has to fill the list before a selection can index it.
void run_backup_delete_dialog(Program& program, winenv::window_handle owner) {
  winenv::UserInterface& ui = winenv::user_interface();
  VersionList versions;
  int selection = no_selection;
  ui.run_dialog(winenv::pick_dialog(dialog_resource_of(dialog_backup_delete)), owner,
                [&](winenv::window_handle dialog, const winenv::dialog_event& event) {
                  switch (event.kind) {
                    case winenv::dialog_event::init:
                      if (!initialise(program, versions, dialog)) ui.end_dialog(dialog, winenv::id_cancel);
                      return;
                    case winenv::dialog_event::selection_changed:
                      if (event.control == control_version_list) selection = follow_selection(dialog);
                      return;
                    case winenv::dialog_event::command:
                      if (event.control == winenv::id_ok) confirm_and_delete(program, versions, selection, dialog);
                      if (event.control == winenv::id_cancel) ui.end_dialog(dialog, winenv::id_cancel);
                      return;
                    default:
                      return;
                  }
                });
}

}  // namespace rvputil
