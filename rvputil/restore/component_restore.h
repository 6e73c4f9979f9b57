// Restoring one component of a version: back up what the rows will touch
// into a temporary component directory, apply the rows module by module,
// and roll every module back from the backup when one fails.
#pragma once

#include <string_view>

#include "patch_run.h"
#include "result_code.h"
#include "winenv/user_interface.h"

namespace rvputil {

enum class restore_mode {
  // component_dir is the component's directory in the version backup
  // directory; temp_dir, a new empty directory, receives the backup
  // (PATCH.INI, PATCH.CSV and PATCH_DIR); replacements of files in use are
  // scheduled for the next restart.
  backup_and_commit,
  // The same, but the replacements of files in use are discarded.
  backup_without_commit,
  // component_dir is such a filled temporary directory; nothing is backed
  // up and replacements of files in use are discarded.
  roll_back,
};

// temp_dir outlives the call.
result_code apply_component(PatchRun& run, winenv::window_handle owner, std::string_view component_dir,
                            std::string_view install_dir, std::string_view temp_dir, restore_mode mode);

}  // namespace rvputil
