// The copies "TEMxxxx.tmp" that restart-time replacements leave in an
// installation directory until the restart moves them over their targets.
#pragma once

#include <string>

#include "patch_run.h"

namespace rvputil {

// Removes the copies in the directory that no restart-time move names and
// the run's current queue does not hold: those of a run killed before it
// scheduled them, which nothing would ever move or remove.
void remove_stale_restart_copies(PatchRun& run, const std::string& install_dir);

}  // namespace rvputil
