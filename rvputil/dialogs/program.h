// What the dialogs of one run share: where the program lives, the
// settings last read from UNPATCH.INI and the patch engine's run, which
// every uninstall of the program's life goes through.
#pragma once

#include <string>

#include "patch_run.h"
#include "settings.h"

namespace rvputil {

struct Program {
  std::string directory;    // the program directory, ending in '\'
  std::string unpatch_ini;  // UNPATCH.INI in it
  Settings settings;
  PatchRun engine;      // the system's file operations
  int exit_status = 0;  // 1 when the run could not start (no run log)
};

}  // namespace rvputil
