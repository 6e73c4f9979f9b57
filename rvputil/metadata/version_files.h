// The INI files of a version backup directory: UNPATCHINFO.INI (what to
// restore), PRODUCT.INI (texts for the unpatch library's result codes) and,
// per component, PATCH.INI (the modules and where they are installed).
//
// The readers check every value against its limit in file order and stop at
// the first bad one; they return the name that the caller's error box gives
// for it ("" when all is well). They show no message themselves.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rvputil {

struct ComponentEntry {
  std::string component_dir;  // inside the version backup directory
  std::string install_dir;    // absolute
};

struct UnpatchInfo {
  std::string previous_version;  // the product's version once this one is gone
  std::string patch_version;     // the version the patch brought
  std::string unpatch_dll;       // optional, inside the version backup directory
  std::string before_function;   // optional
  std::string after_function;    // optional
  std::vector<ComponentEntry> components;
};

// Failing names: "previousversion", "patchversion", "unpatchdll" (a library
// without either function, or a library or function name over its limit),
// "componentnum", "COMPDIR", "InstDir".
std::string read_unpatch_info(const std::string& unpatchinfo_ini, UnpatchInfo& info);

// The backup size shown in the deletion list ("disksize", 1..11 characters).
std::optional<std::string> read_disk_size(const std::string& unpatchinfo_ini);

// The text PRODUCT.INI gives for a result code; no value when none.
std::optional<std::string> product_code_text(const std::string& product_ini, int code);

struct ModuleDescription {
  std::string name;
  std::string install_dir_type;  // "PATH", "REGISTRY" or "INIFILE"
  std::string install_dir_value;
  int system_base = 0;  // trailing path components to remove
};

struct PatchIni {
  bool no_check_module_block = false;  // "nocheckmoduleblock" is YES (any case)
  std::string no_check_text;           // as read, up to 9 characters
  std::vector<ModuleDescription> modules;
};

// Told of the reading as it goes, for a log written in step with it:
// common once "modulenum" and "nocheckmoduleblock" are read, module for each
// module once its name, type and value are read (index from 1; system_base
// as read, missing_number when absent).
struct PatchIniObserver {
  std::function<void(const PatchIni& ini, int module_count)> common;
  std::function<void(int index, const ModuleDescription& module)> module;
};

// Failing names: "modulenum" and "systembase" (not present), "name",
// "installdirtype", "installdirvalue" (not valid); not_present tells which
// kind of message applies.
std::string read_patch_ini(const std::string& patch_ini, PatchIni& ini, bool& not_present,
                           const PatchIniObserver& observer = {});

}  // namespace rvputil
