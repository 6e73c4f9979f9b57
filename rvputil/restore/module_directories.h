// The modules of a component (PATCH.INI) and the directories they are
// installed in: the main module in the component's installation directory,
// the others found by a path, a registry value or an INI file value, less
// trailing components.
#pragma once

#include <string>
#include <vector>

#include "result_code.h"
#include "version_files.h"
#include "winenv/user_interface.h"

namespace rvputil {

struct ModuleEntry {
  std::string name;         // empty for the main module
  std::string install_dir;  // empty: skipped (nocheckmoduleblock)
};

// Reads the module descriptions, logging them (nocheckmoduleblock among
// them). 0, or a result_code after its error box.
result_code read_module_descriptions(winenv::window_handle owner, const std::string& patch_ini, PatchIni& ini);

// Entry 0 is the main module; then one per description (with
// nocheckmoduleblock, one whose directory is missing is skipped: an empty
// install_dir). 0, or a result_code after its error box.
result_code resolve_install_directories(winenv::window_handle owner, const std::string& install_dir,
                                        const PatchIni& ini, std::vector<ModuleEntry>& modules);

// Cuts `count` trailing components (at the count-th '\' from the end, which
// is never the first character; a second byte of a double-byte character is
// no separator); a bare drive gets its '\' back. False when there are too
// few.
bool strip_trailing_components(std::string& path, int count);

}  // namespace rvputil
