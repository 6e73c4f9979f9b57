// The uninstall driver: removes the selected version and every later one,
// newest first, each through its unpatch library's before and after calls
// and the component restore, with the bookkeeping in UNPATCH.INI and the
// registry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "winenv/user_interface.h"

namespace rvputil {

enum unpatch_result : int {
  unpatch_ok = 0,
  unpatch_restart_needed = 1,
  unpatch_failed = 2,
  unpatch_out_of_memory = 81,
  unpatch_missing = 82,
  unpatch_invalid = 83,
  unpatch_before_failed = 84,
  unpatch_after_failed = 85,
};

// The run's settings as read from UNPATCH.INI and the program directory
// (ending in '\'), which unpatch_function works with: the program sets them
// after every reading of UNPATCH.INI. unpatch_function keeps its copy's
// current version up to date as versions go.
void set_uninstall_settings(const Settings& settings, std::string_view program_dir);

// progress_dialog: the progress dialog shown during the uninstall. keys and
// sanitized_keys in ascending order of application; selected and every
// later index are uninstalled. last_uninstalled receives the patchversion
// of the last version uninstalled (unchanged when none was).
int unpatch_function(winenv::window_handle progress_dialog, int selected, int count,
                     const std::vector<std::string>& sanitized_keys, const std::vector<std::string>& keys,
                     std::string& last_uninstalled);

}  // namespace rvputil
