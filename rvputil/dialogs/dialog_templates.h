// The program's dialog templates in English and Japanese: the same ids and
// controls, positions in dialog units of each language's font. Texts are
// UTF-8, as in the string tables.
#pragma once

#include "winenv/user_interface.h"

namespace rvputil {

inline constexpr int dialog_initial_screen = 129, dialog_history = 130, dialog_restore = 131,
                     dialog_backup_delete = 132, dialog_progress = 136;

// Control ids the dialog procedures address.
enum control_id : int {
  control_product_id = 1000,
  control_current_version = 1001,
  control_product_name = 1002,
  control_show_history = 1003,  // dialog 129: the three operations
  control_uninstall = 1004,
  control_delete_backup = 1005,
  control_explanation = 1010,      // dialog 129
  control_history_text = 1006,     // dialog 130
  control_restore_history = 1007,  // dialog 131
  control_version_list = 1008,     // dialogs 131 (list box) and 132 (list view)
  control_progress_file = 1009,    // dialog 136: the file being processed
  control_progress_bar = 1010,     // dialog 136
  control_progress_phase = 1013,
  control_progress_version = 1014,
};

// The dialog of an id above (both languages); an unknown id is a
// programming error and gives the main dialog.
const winenv::dialog_resource& dialog_resource_of(int id);

}  // namespace rvputil
