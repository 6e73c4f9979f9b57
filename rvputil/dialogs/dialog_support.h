// What the operation dialogs do alike: the identity block, re-reading the
// settings and the version list, the checks of a version's backup directory
// and the history text.
#pragma once

#include <string>
#include <vector>

#include "program.h"
#include "version_key.h"
#include "winenv/user_interface.h"

namespace rvputil {

// Product ID, current version and product name into controls 1000-1002.
void fill_identity(winenv::window_handle dialog, const Program& program);

// Reads UNPATCH.INI into the program's settings; false after the box of the
// failing check.
bool read_program_settings(Program& program);

// Reads UNPATCH.INI again, and its version list when versions is given; a
// failure of either shows error box 17 for "Unpatch.Ini" (after the box of
// the failing check) and returns false.
bool reread_settings(Program& program, VersionList* versions);

// The backup directory of a version must exist (else error box 12) and open
// for reading and writing once its read-only attribute is cleared (else
// error box 21). Returns its path, or an empty text after the box.
std::string check_backup_directory(const Program& program, const std::string& sanitized_key);

// The history lines, each followed by CR LF, for a read-only text control.
// False after error box 9 or 10 when the history cannot be read.
bool read_history_text(const Program& program, std::string& text);

}  // namespace rvputil
