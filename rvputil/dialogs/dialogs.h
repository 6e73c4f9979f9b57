// The program's dialogs. Each operation dialog re-reads UNPATCH.INI when it
// opens, so what an uninstall or a deletion changed shows the next time; a
// failure while it opens shows one error box and closes it.
#pragma once

#include "program.h"
#include "winenv/user_interface.h"

namespace rvputil {

// 129: the three operations. Opens the run log and reads the settings
// first; either failing ends the dialog at once.
void run_main_dialog(Program& program, std::string_view program_file);

// 130: the patch history.
void run_history_dialog(Program& program, winenv::window_handle owner);

// 131: uninstall the chosen version and every later one, with the progress
// dialog 136 while it works.
void run_restore_dialog(Program& program, winenv::window_handle owner);

// 132: delete the backups of the chosen version and every older one.
void run_backup_delete_dialog(Program& program, winenv::window_handle owner);

}  // namespace rvputil
