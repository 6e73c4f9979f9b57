// What the dialogs of one run share: where the program lives and the
// settings last read from UNPATCH.INI.
#pragma once

#include <string>

#include "settings.h"

namespace rvputil {

struct Program {
  std::string directory;    // the program directory, ending in '\'
  std::string unpatch_ini;  // UNPATCH.INI in it
  Settings settings;
  int exit_status = 0;  // 1 when the run could not start (no run log)
};

}  // namespace rvputil
