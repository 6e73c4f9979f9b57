// What the uninstall needs of each version it removes, read and checked
// before anything is changed: its backup directory and INI files, its
// components, and its unpatch library, loaded.
#pragma once

#include <string>
#include <vector>

#include "result_code.h"
#include "unpatch_host.h"
#include "version_key.h"
#include "winenv/user_interface.h"

namespace rvputil {

struct ComponentRecord {
  std::string component_dir;  // inside the version backup directory
  std::string install_dir;
  std::string backup_path;  // version directory joined with component_dir
  std::string temp_path;    // set while the version is restored
};

struct VersionRecord {
  std::string key;            // as in UNPATCH.INI
  std::string sanitized_key;  // the backup directory's name
  std::string version_dir;
  std::string previous_version;
  std::string patch_version;
  std::string product_ini;
  std::string unpatchinfo_ini;
  std::string dll_path;  // empty: no unpatch library
  std::string before_function;
  std::string after_function;
  UnpatchHost library;  // loaded when dll_path is given
  std::vector<ComponentRecord> components;
};

// Reads the records of the versions from the last down to selected (newest
// first) from program_dir (ending in '\'), loading each version's unpatch
// library. The first failure shows its error box (owner: the progress
// dialog) and returns 82 (something missing), 83 (invalid metadata), 2 (a
// library that does not load or lacks a function) or 81 (memory); every
// library loaded so far is freed then. 0 on success.
result_code read_version_records(winenv::window_handle progress_dialog, const std::string& program_dir,
                                 const VersionList& versions, int selected, std::vector<VersionRecord>& records);

}  // namespace rvputil
