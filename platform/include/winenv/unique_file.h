// Working files: created new, for reading and writing, under a name no other
// process can guess, and never through a symbolic link. Meant for files beside
// a program's output that hold copies of its data until the program removes
// them, or that are moved over the output once complete.
//
// A held file is also held by its File while that is open, so that a file
// whose program was killed before it could remove it is told from one still
// in use: remove_abandoned_files removes only the first kind.
#pragma once

#include <string>
#include <string_view>

#include "winenv/file.h"

namespace winenv {

// Who may use the new file: its owner only, or whoever may use any new file
// (as open_file creates one), for a file that is to take another's place.
enum class unique_file_access { owner_only, as_new_file };

// Creates "<stem><random>" where <random> is 16 letters and digits from the
// system's random source; `name` receives the full name used. Returns an
// invalid File on failure with the last error set (error_path_not_found for
// a missing folder, error_access_denied for a folder that cannot be written).
// A name that exists already, as a file or as a link, is never opened: another
// name is drawn.
File create_unique_file(std::string_view stem, std::string& name,
                        unique_file_access access = unique_file_access::owner_only);

// create_unique_file, and the file is held until the File is closed (or its
// process ends). A file taken away by remove_abandoned_files between its
// creation and its holding is never returned: another name is drawn.
File create_held_file(std::string_view stem, std::string& name,
                      unique_file_access access = unique_file_access::owner_only);

// Removes the files "<stem><16 letters and digits>" of this account that no
// open File holds: those of programs that ended without removing them (or
// that made them with create_unique_file). Others are left alone, and so is
// anything that is not a plain file. Failures are ignored.
void remove_abandoned_files(std::string_view stem);

}  // namespace winenv
