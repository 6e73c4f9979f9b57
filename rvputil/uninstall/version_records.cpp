// Reading the version records, in the order the checks are reported.
#include "version_records.h"

#include <new>

#include "message_box.h"
#include "path_join.h"
#include "profile_values.h"
#include "result_code.h"
#include "version_files.h"
#include "winenv/file_system.h"

namespace rvputil {
namespace {

// Walks the versions from the last key down to the selected one and fills a record for each. A
// version's files are checked first, then its metadata is taken over, its unpatch library started
// and its component directories checked; this order decides which of several problems the user is
// told about. The reader carries the window that owns the error boxes, and its functions show a
// box and hand back the matching code. That code passes up unchanged and ends the walk.
struct reader {
  winenv::window_handle dialog;

  result_code not_found(const std::string& path) const {
    error_box(dialog, text_not_found, text_error, winenv::mb_iconerror, path.c_str());
    return result_missing;
  }
  result_code not_valid(const std::string& name, const std::string& path) const {
    error_box(dialog, text_not_valid, text_error, winenv::mb_iconerror, name.c_str(), path.c_str());
    return result_invalid;
  }
};

// A load failure names the library file, a missing function names that function.
// UnpatchHost::start also gives load_failed when the helper process cannot be started, ends early
// or does not answer in time.
result_code load_library(const reader& boxes, VersionRecord& record, const std::string& first_install_dir) {
  unpatch_call_texts texts;
  texts.install_dir = first_install_dir;
  texts.product_ini = record.product_ini;
  texts.patch_version = record.patch_version;
  texts.previous_version = record.previous_version;
  texts.progress_window = boxes.dialog;
  switch (record.library.start(record.dll_path, record.before_function, record.after_function, texts)) {
    case host_start::loaded:
      return result_ok;
    case host_start::load_failed:
      error_box(boxes.dialog, text_error_loading, text_error, winenv::mb_iconerror, record.dll_path.c_str());
      return result_failed;
    case host_start::before_missing:
      error_box(boxes.dialog, text_acquisition_failed, text_error, winenv::mb_iconerror,
                record.before_function.c_str());
      return result_failed;
    case host_start::after_missing:
      error_box(boxes.dialog, text_acquisition_failed, text_error, winenv::mb_iconerror, record.after_function.c_str());
      return result_failed;
  }
  return result_failed;
}

result_code read_record(const reader& boxes, const std::string& program_dir, VersionRecord& record) {
  record.version_dir = join_path(program_dir, record.sanitized_key);
  if (!winenv::directory_exists(record.version_dir)) return boxes.not_found(record.version_dir);
  record.product_ini = join_path(record.version_dir, "PRODUCT.INI");
  if (!is_existing_file(record.product_ini)) return boxes.not_found(record.product_ini);
  record.unpatchinfo_ini = join_path(record.version_dir, "UNPATCHINFO.INI");
  if (!is_existing_file(record.unpatchinfo_ini)) return boxes.not_found(record.unpatchinfo_ini);

  UnpatchInfo info;
  // The name returned is that of the bad entry, empty when there is none. Apart from the two
  // version entries it is held back until its place in the checks, so a missing file or directory
  // found before that is reported instead.
  const std::string failing = read_unpatch_info(record.unpatchinfo_ini, info);
  if (failing == "previousversion" || failing == "patchversion") {
    return boxes.not_valid(failing, record.unpatchinfo_ini);
  }
  record.previous_version = info.previous_version;
  record.patch_version = info.patch_version;
  if (!info.unpatch_dll.empty()) {
    record.dll_path = join_path(record.version_dir, info.unpatch_dll);
    if (!is_existing_file(record.dll_path)) return boxes.not_found(record.dll_path);
  }
  // Tested after the file, so a named library that does not exist gives result_missing even if
  // this entry is also the bad one.
  if (failing == "unpatchdll") return boxes.not_valid(failing, record.unpatchinfo_ini);
  record.before_function = info.before_function;
  record.after_function = info.after_function;
  if (!record.dll_path.empty()) {
    // The library is told one install directory, the first component's; front() on an empty list
    // would be undefined.
    const std::string first = info.components.empty() ? std::string() : info.components.front().install_dir;
    if (const result_code result = load_library(boxes, record, first); result != result_ok) return result;
  }
  // The components read before a bad one are checked first, as they come.
  for (const ComponentEntry& entry : info.components) {
    ComponentRecord component;
    component.component_dir = entry.component_dir;
    component.install_dir = entry.install_dir;
    component.backup_path = join_path(record.version_dir, entry.component_dir);
    if (!winenv::directory_exists(component.backup_path)) return boxes.not_found(component.backup_path);
    if (!winenv::directory_exists(component.install_dir)) return boxes.not_found(component.install_dir);
    record.components.push_back(std::move(component));
  }
  // If the third component is bad, the first two have been checked and the library, if there is
  // one, is already running; the caller's clear() ends it.
  if (!failing.empty()) return boxes.not_valid(failing, record.unpatchinfo_ini);
  return result_ok;
}

}  // namespace

result_code read_version_records(winenv::window_handle progress_dialog, const std::string& program_dir,
                                 const VersionList& versions, int selected, std::vector<VersionRecord>& records) {
  winenv::user_interface().pump_messages();
  const reader boxes{progress_dialog};
  result_code result = result_ok;
  const std::vector<std::string>& keys = versions.keys;
  const std::vector<std::string>& sanitized_keys = versions.sanitized_keys;
  const auto count = static_cast<int>(keys.size());
  // This exit shows no box. With fewer sanitized keys than keys the at() below would throw. A
  // selected at or past count passes, reads nothing and gives result_ok.
  if (selected < 0 || count > static_cast<int>(sanitized_keys.size())) return result_failed;
  try {
    // With four keys and selected 1, the indexes read are 3, 2 and 1.
    for (int index = count - 1; index >= selected && result == result_ok; --index) {
      // Filled in place, so that clear() also reaches a record that failed half-way. The reference
      // is good for this pass only, as the next emplace_back may move the elements.
      VersionRecord& record = records.emplace_back();
      record.key = keys.at(static_cast<std::size_t>(index));
      record.sanitized_key = sanitized_keys.at(static_cast<std::size_t>(index));
      result = read_record(boxes, program_dir, record);
    }
  } catch (const std::bad_alloc&) {
    error_box(progress_dialog, text_not_enough_memory, text_error, winenv::mb_iconerror);
    result = result_out_of_memory;
  }
  if (result != result_ok) records.clear();  // frees every library loaded so far
  return result;
}

}  // namespace rvputil
