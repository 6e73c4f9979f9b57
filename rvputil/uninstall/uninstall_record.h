// Recording that a version was uninstalled, so that a process stopped at
// any moment leaves a state the next start brings to the end an
// uninterrupted run reaches.
//
// Once the version's files are restored, its backup directory is first
// given a note of what is to be recorded ("UNINSTALL.RVP": key, versions,
// date and the history count before the line), then moved aside in one
// rename to "<sanitized key>.~uninstalled". That rename is the point of no
// return. Then UNPATCH.INI gets UNPATCHED, the history its line and the
// registry the previous version, each written so that doing it twice gives
// the same result; then the note is deleted and, last, the moved directory.
// At start the program finishes every moved directory it finds: with its
// note, the three records are written (again) first; without, only the
// deletion was left. A note in a directory not moved is deleted: its
// version is still applied.
#pragma once

#include <string>

#include "file_operations.h"
#include "settings.h"
#include "winenv/time.h"

namespace rvputil {

struct UninstalledVersion {
  std::string key;            // as in UNPATCH.INI
  std::string sanitized_key;  // the backup directory's name
  std::string patch_version;
  std::string previous_version;
};

// Records the version (program_dir ends in '\') through the file
// operations given, with a checkpoint before each INI or registry write.
// Failures of the writes are not reported; the run log gets "Product
// successfully unpatched ...".
void record_uninstall(FileOperations& operations, const std::string& program_dir, const Settings& settings,
                      const UninstalledVersion& version, const winenv::local_time& date);

// Finishes what a stopped run left of its bookkeeping in program_dir; true
// when a version was recorded (the current version has changed). Only
// while no other run of the program is alive.
bool finish_interrupted_uninstalls(FileOperations& operations, const std::string& program_dir,
                                   const Settings& settings);

}  // namespace rvputil
