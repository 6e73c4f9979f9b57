// The patch restoration utility: one main dialog from which the user shows
// the patch history, uninstalls versions or deletes old backups.
#pragma once

#include <string_view>

namespace rvputil {

// Runs the main dialog until it is closed, then closes the run log.
// program_file is the program's own path in Windows form: UNPATCH.INI, the
// run log and the version backups lie beside it. The program takes no
// options. Returns the exit status: 0, or 1 when the run log could not be
// created (the run then shows only that).
int run_rvputil(std::string_view program_file);

}  // namespace rvputil
