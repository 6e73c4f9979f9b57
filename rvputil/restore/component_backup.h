// The backup a component restore takes before it changes anything: for
// every row, what now stands at its target (backup rows, written as a
// PATCH.CSV), and the current content of every file those rows will bring
// back (PATCH_DIR\FileNNNN).
#pragma once

#include <string>
#include <vector>

#include "module_directories.h"
#include "patch_run.h"
#include "winenv/user_interface.h"

namespace rvputil {

// Reads each module's restore rows from component_csv, derives the backup
// rows from the current state of their targets and writes them to
// backup_csv. A staging file a killed run left beside a target is removed
// on the way. 0, or a result_code (after its error box).
result_code write_backup_rows(PatchRun& run, winenv::window_handle owner, const std::string& component_csv,
                              const std::vector<ModuleEntry>& modules, const std::string& backup_csv);

// Copies the current content of every file row of backup_csv into
// "<temp_dir>\PATCH_DIR". 0, or result_failed after its log lines.
result_code save_current_files(PatchRun& run, const std::string& temp_dir, const std::vector<ModuleEntry>& modules);

}  // namespace rvputil
