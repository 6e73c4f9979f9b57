// The work folders of uninstalls: "RVP<hex>.tmp" in the temporary-files
// folder, each holding the files a version's restore replaces until the
// version is done. A run killed half-way leaves its folder (or the empty
// file that reserved its name) behind; the next run removes it, but only once it is sure that the run which made it is
// dead: every run holds a shared lock on "RVPUTIL.LCK" in the same folder
// for its whole life, and only a run that gets that lock exclusively (no
// other run alive) clears old folders.
//
// A roll-back that could not put everything back keeps its folder: it is
// then the only copy of what was there before. Such a folder carries the
// file "RVPKEEP.TXT" and is never removed by the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "winenv/user_interface.h"

namespace rvputil {

// Takes the run's lock; true when no other run of the program is alive.
// The lock is held until leave_run (or the process ends).
bool enter_run();
void leave_run();

// Removes the work folders of dead runs and names the kept ones in the run
// log. Call only when enter_run said no other run is alive.
void remove_dead_work_folders();

// A new empty work folder; no value (after error box 7 where the folder
// cannot be created) when there is none.
std::optional<std::string> create_work_folder(winenv::window_handle dialog);

// Marks the folder kept and says where it is, in the run log and in a box.
void keep_work_folder(winenv::window_handle dialog, const std::string& folder);

}  // namespace rvputil
