/*
 * Reads the backup INI files value by value and returns at the first bad one with the name to
 * report, or an empty string on success. Results go into the caller's struct as they are read, so
 * after a failure it holds a partial result. Numbered sections are walked from 1 up to a count
 * read beforehand, and the lists are cleared first so that a reused struct does not collect old
 * entries.
 */
#include "version_files.h"

#include "profile_values.h"

namespace rvputil {

std::string read_unpatch_info(const std::string& file, UnpatchInfo& info) {
  const char* section = "!unpatch";
  const auto previous = read_bounded(file, section, "previousversion", 23);
  if (!previous) return "previousversion";
  info.previous_version = *previous;
  const auto patch = read_bounded(file, section, "patchversion", 23);
  if (!patch) return "patchversion";
  info.patch_version = *patch;
  // An optional value that is there but too long is an error, not an absence:
  // a library or function silently left out would skip the product's own steps.
  const auto optional_value = [&file, section](const char* key, std::size_t limit, std::string& value) {
    // The value is stored before it is checked, so an overlong text is left in info when the check
    // fails.
    value = read_text(file, section, key);
    return value.size() <= limit && value.find('\0') == std::string::npos;
  };
  if (!optional_value("unpatchdll", 261, info.unpatch_dll)) return "unpatchdll";
  if (!info.unpatch_dll.empty()) {
    // One of the two functions is enough, but a library with neither is an error. Without a
    // library these keys are not read at all.
    if (!optional_value("unpatchbeforefunc", 127, info.before_function) ||
        !optional_value("unpatchafterfunc", 127, info.after_function) ||
        (info.before_function.empty() && info.after_function.empty())) {
      return "unpatchdll";
    }
  }
  const auto count = read_number(file, section, "componentnum");
  if (!count) return "componentnum";
  info.components.clear();
  // A count of 2 reads "!component1" and "!component2"; zero or a negative count gives an empty
  // list and still succeeds.
  for (int n = 1; n <= *count; ++n) {
    const std::string component = "!component" + std::to_string(n);
    const auto component_dir = read_bounded(file, component, "componentdir", 261);
    // The returned name is the one for the error box and differs from the key that was read.
    if (!component_dir) return "COMPDIR";
    const auto install_dir = read_bounded(file, component, "installdir", 261);
    if (!install_dir) return "InstDir";
    info.components.push_back({*component_dir, *install_dir});
  }
  return {};
}

std::optional<std::string> read_disk_size(const std::string& file) {
  return read_bounded(file, "!unpatch", "disksize", 11);
}

std::optional<std::string> product_code_text(const std::string& file, int code) {
  // The decimal text of the code is the key, so -3 looks up "-3".
  return read_bounded(file, "!dllcode", std::to_string(code), 255);
}

std::string read_patch_ini(const std::string& file, PatchIni& ini, bool& not_present,
                           const PatchIniObserver& observer) {
  // Stays true while numbers are read and is false only around the three texts of a module, so
  // each early return leaves the right kind of message. It is also true after success, so it has a
  // meaning only with a non-empty name.
  not_present = true;
  const auto count = read_number(file, "!common", "modulenum");
  if (!count) return "modulenum";
  ini.no_check_text = read_text(file, "!common", "nocheckmoduleblock").substr(0, 9);
  ini.no_check_module_block = same_text_nocase(ini.no_check_text, "YES");
  ini.modules.clear();
  // Either callback may be unset, and calling an empty std::function throws.
  if (observer.common) observer.common(ini, *count);
  for (int i = 1; i <= *count; ++i) {
    const std::string section = "!module" + std::to_string(i);
    ModuleDescription module;
    not_present = false;
    const auto name = read_bounded(file, section, "name", 260);
    if (!name) return "name";
    const auto type = read_bounded(file, section, "installdirtype", 11);
    if (!type) return "installdirtype";
    const auto value = read_bounded(file, section, "installdirvalue", 260);
    if (!value) return "installdirvalue";
    const auto system_base = read_number(file, section, "systembase");
    // Called before the systembase check so that a module failing it is still reported, with
    // missing_number in place of the number.
    if (observer.module) observer.module(i, {*name, *type, *value, system_base.value_or(missing_number)});
    not_present = true;
    if (!system_base) return "systembase";
    ini.modules.push_back({*name, *type, *value, *system_base});
  }
  return {};
}

}  // namespace rvputil
