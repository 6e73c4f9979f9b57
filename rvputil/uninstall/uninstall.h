// The uninstall driver: removes the selected version and every later one,
// newest first, each through its unpatch library's before and after calls
// and the component restore, with the bookkeeping in UNPATCH.INI and the
// registry.
#pragma once

#include <string>

#include "patch_run.h"
#include "result_code.h"
#include "settings.h"
#include "version_key.h"
#include "winenv/user_interface.h"

namespace rvputil {

// One uninstall: what it works from (the settings as read from UNPATCH.INI,
// the program directory) and the engine's run, with the file operations
// every step goes through, which it hands the progress dialog and the
// DelayWrite option. The engine's run outlives the uninstall: the program
// keeps one for its whole life, so that a restart one uninstall needs holds
// the next one back as well.
struct UninstallRun {
  UninstallRun(PatchRun& patch_run, const Settings& read_settings, std::string directory,
               winenv::window_handle progress_dialog)
      : settings(read_settings), program_dir(std::move(directory)), engine(patch_run) {
    engine.progress_window = progress_dialog;
    engine.delay_write = settings.delay_write;
  }

  Settings settings;        // its current version follows the versions removed
  std::string program_dir;  // ending in '\'
  PatchRun& engine;
  std::string last_uninstalled;  // the patchversion of the last version removed, if any
};

// Uninstalls the version `selected` of the list and every later one.
result_code unpatch_function(UninstallRun& run, const VersionList& versions, int selected);

}  // namespace rvputil
