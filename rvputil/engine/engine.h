// The patch engine: applies the rows of one PATCH.CSV, for one module, to
// that module's installation directory, within a run (patch_run.h) that
// holds the file operations, the options, the progress and the queue of
// restart-time replacements.
#pragma once

#include <string_view>

#include "patch_run.h"

namespace rvputil {

enum engine_result : int {
  engine_ok = 0,
  engine_missing = 16,  // PATCH.CSV, PATCH_DIR or the installation directory
  engine_invalid_csv = 17,
  engine_folder_denied = 12,  // a folder of a delete row would not open and the report said stop
  engine_stopped = -1,        // stopped after a reported failure
  engine_data_missing = -2,   // stopped because a data file was missing
  engine_bad_row = -3,        // unrecognised operation or kind
};

engine_result apply_patch(PatchRun& run, std::string_view module_dir, std::string_view install_dir,
                          std::string_view module);

}  // namespace rvputil
