// Module descriptions and their installation directories.
#include "module_directories.h"

#include "component_restore.h"
#include "message_box.h"
#include "profile_values.h"
#include "registry_locations.h"
#include "run_log.h"
#include "winenv/code_page.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/profile.h"

namespace rvputil {
namespace {

// For text_not_valid and text_not_present the two strings appear as "(first)second", so their
// order decides how the message reads; text_not_found shows the first, and callers pass the second
// empty.
void box(winenv::window_handle owner, string_id text, const std::string& first, const std::string& second) {
  error_box(owner, text, text_error, winenv::mb_iconerror, first.c_str(), second.c_str());
}

// Matches with case and replaces a single occurrence; text without the placeholder stays as it is.
void replace_first(std::string& text, std::string_view what, const std::string& by) {
  if (const std::size_t at = text.find(what); at != std::string::npos) text.replace(at, what.size(), by);
}

std::string with_system_folders(std::string text) {
  replace_first(text, "%WINDOWS%", winenv::windows_directory());
  replace_first(text, "%SYSTEM32%", winenv::system_directory());
  return text;
}

// Falls back to the path as given, so callers always have something to test for existence and to
// name in a message.
std::string absolute(const std::string& path) {
  std::string full;
  return winenv::get_full_path_name(path, full) ? full : path;
}

enum class found { yes, skip, failed };

// The outcome of looking for a module's directory: found (the candidate is
// set), skipped, or failed with its result after its box.
struct looked_up {
  // failure has a meaning only together with found::failed; for the other two it stays result_ok.
  found how;
  result_code failure = result_ok;
};

// "<file>:<section>:<key>", split from the end; a ':' left in the file
// part (a drive letter) stays, any before it is dropped.
looked_up ini_file_candidate(winenv::window_handle owner, const ModuleDescription& module, bool skip_missing,
                             std::string& candidate) {
  // For "C:\setup.ini:Dirs:Home" the last colon is at 17 and the one before it at 12, which gives
  // the key Home, the section Dirs and the file C:\setup.ini. A last colon at 0 counts as a
  // missing section, since searching from key_at - 1 would wrap around and take in the whole
  // string.
  const std::string& value = module.install_dir_value;
  const std::size_t key_at = value.rfind(':');
  const std::size_t section_at =
      key_at == std::string::npos || key_at == 0 ? std::string::npos : value.rfind(':', key_at - 1);
  if (key_at == std::string::npos || section_at == std::string::npos) {
    box(owner, text_not_valid, "installdirval", module.name);
    return {found::failed, result_invalid};
  }
  const std::string key = value.substr(key_at + 1);
  const std::string section = value.substr(section_at + 1, key_at - section_at - 1);
  std::string file = value.substr(0, section_at);
  // "x:C:\a.ini" becomes "xC:\a.ini". This comes before the placeholders are expanded, so a drive
  // colon from a system folder's own path is not touched.
  if (const std::size_t drive_at = file.rfind(':'); drive_at != std::string::npos) {
    std::string kept;
    for (std::size_t i = 0; i < file.size(); ++i) {
      if (file[i] != ':' || i == drive_at) kept += file[i];
    }
    file = kept;
  }
  file = absolute(with_system_folders(file));
  // Tested before reading, because a missing file may be skipped while a missing key in an
  // existing file may not.
  if (!is_existing_file(file)) {
    if (skip_missing) return {found::skip};
    box(owner, text_not_found, file, "");
    return {found::failed, result_missing};
  }
  // A missing key and an empty value are treated alike, and longer values are cut to 260 bytes.
  // The value is used without expanding the system folder placeholders.
  const std::string directory = winenv::read_profile_value(section, key, file).value_or("").substr(0, 260);
  if (directory.empty()) {
    box(owner, text_not_present, section, file);
    return {found::failed, result_invalid};
  }
  candidate = absolute(directory);
  return {found::yes};
}

looked_up candidate_directory(winenv::window_handle owner, const ModuleDescription& module, bool skip_missing,
                              std::string& candidate) {
  // Types are compared with case, so "path" is rejected. PATH never skips here: whether its
  // directory exists is left to resolve_install_directories, which looks after cutting the
  // trailing components.
  const std::string& type = module.install_dir_type;
  if (type == "PATH") {
    candidate = absolute(with_system_folders(module.install_dir_value));
    return {found::yes};
  }
  if (type == "REGISTRY") {
    std::string value;
    if (read_registry_path_value(module.install_dir_value, value) != 0) {
      if (skip_missing) return {found::skip};
      box(owner, text_not_found, module.install_dir_value, "");
      return {found::failed, result_missing};
    }
    candidate = absolute(value);
    return {found::yes};
  }
  if (type == "INIFILE") return ini_file_candidate(owner, module, skip_missing, candidate);
  box(owner, text_not_valid, "installdirtype", module.name);
  return {found::failed, result_invalid};
}

}  // namespace

// Logs through callbacks while read_patch_ini is still reading, so when a later description fails
// the log already shows what came before it. read_patch_ini returns the name of the item it failed
// on, or an empty string on success, and not_present picks the wording of the box.
result_code read_module_descriptions(winenv::window_handle owner, const std::string& patch_ini, PatchIni& ini) {
  log_text(" \r\n -- Getting Sub-Modules Information from :%s --\r\n", patch_ini.c_str());
  PatchIniObserver observer;
  observer.common = [](const PatchIni& read, int count) {
    log_text(" NoCheckModuleBlock : %s \r\n", read.no_check_text.c_str());
    if (count > 0) log_text(" \r\n Number of Sub module Blocks:%d \r\n ", count);
  };
  observer.module = [](int index, const ModuleDescription& module) {
    // Sections count from 1 and the log from 0: [!module1] is logged as MODULE0.
    log_text(
        "--------MODULE%d:-------\r\n    MODULENAME      = %s \r\n    INSTALLDIRTYPE  = %s \r\n    INSTALLDIRVALUE = "
        "%s \r\n    SYSTEMBASE      = %d \r\n",
        index - 1, module.name.c_str(), module.install_dir_type.c_str(), module.install_dir_value.c_str(),
        module.system_base);
  };
  bool not_present = false;
  const std::string failed = read_patch_ini(patch_ini, ini, not_present, observer);
  if (failed.empty()) return result_ok;
  box(owner, not_present ? text_not_present : text_not_valid, failed, patch_ini);
  return result_invalid;
}

bool strip_trailing_components(std::string& path, int count) {
  if (count <= 0) return true;
  // Which bytes are separators, found from the front so that a second byte
  // of a double-byte character never counts.
  std::vector<std::size_t> separators;
  // Walks by whole characters: in code page 932 the bytes 95 5C are one character, though 5C alone
  // is '\'. A separator at position 0 is not recorded.
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t length = winenv::character_length(path, at);
    if (length == 1 && path[at] == '\\' && at > 0) separators.push_back(at);
    at += length;
  }
  // Checked before the cut, so path is unchanged when false is returned.
  if (separators.size() < static_cast<std::size_t>(count)) return false;
  // "C:\a\b\c" has separators at 2, 4 and 6; a count of 2 picks the one at 4 and leaves "C:\a".
  path.resize(separators[separators.size() - static_cast<std::size_t>(count)]);
  // Without its '\', "C:" would mean the current directory of that drive and not its root.
  if (path.size() == 2 && path[1] == ':') path += '\\';
  return true;
}

result_code resolve_install_directories(winenv::window_handle owner, const std::string& install_dir,
                                        const PatchIni& ini, std::vector<ModuleEntry>& modules) {
  log_text("\r\nValidating Modules Installation Directories\r\n");
  log_text(" Number of module Blocks (including main):%d \r\n ", static_cast<int>(ini.modules.size()) + 1);
  log_text("---MODULE  = %s INSTALLDIRECTORY   = %s \r\n ", "main module", install_dir.c_str());
  // assign drops whatever the caller's vector held. The main directory is taken as given, without
  // a test for existence.
  modules.assign(1, {std::string(), install_dir});
  for (const ModuleDescription& module : ini.modules) {
    std::string directory;
    const looked_up lookup = candidate_directory(owner, module, ini.no_check_module_block, directory);
    // Stops at the first failure; its box has been shown already, and modules keeps the entries
    // made so far.
    if (lookup.how == found::failed) return lookup.failure;
    if (lookup.how == found::skip) {
      // A skipped module still gets an entry, so entry i + 1 belongs to description i.
      modules.push_back({module.name, std::string()});
      continue;
    }
    // Cut before the test for existence, as only the shortened directory has to be there. Too few
    // components is an error even under nocheckmoduleblock, which excuses absent modules but not
    // wrong descriptions.
    if (!strip_trailing_components(directory, module.system_base)) {
      if (module.install_dir_type == "INIFILE") {
        box(owner, text_not_valid, "systembase", module.name);
      } else {
        box(owner, text_not_valid, module.name, "systembase");
      }
      return result_invalid;
    }
    if (!winenv::directory_exists(directory)) {
      if (ini.no_check_module_block) {
        modules.push_back({module.name, std::string()});
        continue;
      }
      box(owner, text_installation_directory_not_found, directory, "");
      return result_missing;
    }
    log_text("---MODULE  = %s INSTALLDIRECTORY   = %s \r\n ", module.name.c_str(), directory.c_str());
    modules.push_back({module.name, directory});
  }
  return result_ok;
}

}  // namespace rvputil
