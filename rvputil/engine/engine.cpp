// Applying the rows of one PATCH.CSV to one module's installation directory.
//
// Every file the engine writes is first written whole beside its target
// (under the target's name followed by ".~rvpnew"), given its times and
// attributes there, and then renamed over the target in one step: a process
// killed at any moment leaves the old file or the new one, never a part.
#include <cctype>

#include "engine.h"
#include "engine_state.h"
#include "file_operations.h"
#include "patch_csv.h"
#include "path_join.h"
#include "profile_values.h"
#include "run_log.h"
#include "staged_copy.h"
#include "winenv/code_page.h"
#include "winenv/error.h"
#include "winenv/path.h"
#include "winenv/version_resource.h"

namespace rvputil {
namespace {

using detail::engine_state;
using detail::notify;
using detail::report;

constexpr std::uint32_t invalid = winenv::invalid_file_attributes;
constexpr std::size_t max_path = 260;

bool is_file(std::uint32_t attributes) {
  return attributes != invalid && (attributes & winenv::attribute_directory) == 0;
}
bool is_directory(std::uint32_t attributes) {
  return attributes != invalid && (attributes & winenv::attribute_directory) != 0;
}

std::string parent_of(const std::string& path) {
  const std::size_t at = winenv::find_last_path_separator(path);
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Older: the fixed file versions compare lower. A file without a readable
// version (not a PE file, or a damaged one) is never older.
bool source_older(const std::string& source, const std::string& target) {
  std::uint64_t source_version = 0;
  std::uint64_t target_version = 0;
  return winenv::get_file_version(source, source_version) && winenv::get_file_version(target, target_version) &&
         source_version < target_version;
}

// Opening for writing fails because another process holds the file.
bool locked(const std::string& path) {
  if (file_operations().open_for_write(path)) return false;
  const std::uint32_t error = winenv::last_error();
  return error == winenv::error_sharing_violation || error == winenv::error_lock_violation;
}

// The missing folders of the row path under the installation directory,
// all but its last component.
bool create_parents(const std::string& install_dir, const std::string& row_path) {
  FileOperations& operations = file_operations();
  for (std::size_t at = 0; at < row_path.size();) {
    const std::size_t length = winenv::character_length(row_path, at);
    if (length == 1 && winenv::is_path_separator(row_path[at]) && at > 0 &&
        !winenv::is_path_separator(row_path[at - 1])) {
      const std::string folder = join_path(install_dir, row_path.substr(0, at));
      if (!is_directory(operations.attributes(folder)) && !operations.create_directory(folder) &&
          winenv::last_error() != winenv::error_already_exists) {
        return false;
      }
    }
    at += length;
  }
  return true;
}

int schedule_replacement(const PatchRow& row, const std::string& source, const std::string& target) {
  FileOperations& operations = file_operations();
  auto& state = engine_state();
  std::string temp;
  if (operations.temp_file(state.install_dir, "TEM", temp) == 0) return 13;
  if (!operations.copy(source, temp, false) || !give_copy_times(temp) ||
      !operations.set_attributes(temp, attribute_bits(row.attributes))) {
    discard_file(temp);
    return 13;
  }
  report(23, temp);
  state.queue->push_back({temp, target, 'C'});
  return 0;
}

int queue_deletion(const std::string& target) {
  engine_state().queue->push_back({target, std::string(), 'D'});
  return 0;
}

// A failed add or delete of a file another process holds becomes a
// restart-time operation when DelayWrite is on.
int delay_if_locked(int code, const std::string& target, const PatchRow* replacement_row, const std::string& source) {
  if (code == 0 || !engine_state().delay_write) return code;
  const std::uint32_t error = winenv::last_error();
  if (!locked(target)) {
    winenv::set_last_error(error);
    return code;
  }
  const int queued =
      replacement_row != nullptr ? schedule_replacement(*replacement_row, source, target) : queue_deletion(target);
  if (queued == 0) report(20, target);
  return queued;
}

int replace_existing_file(const PatchRow& row, const std::string& source, const std::string& target,
                          std::uint32_t existing) {
  int code = 0;
  bool refused = false;
  const char check = row.version_check.empty() ? '\0' : static_cast<char>(std::toupper(row.version_check[0]));
  if ((check == 'S' || check == 'E') && source_older(source, target)) {
    if (check == 'S') return 0;
    code = 13;
    refused = true;
  }
  if (!clear_read_only(target, existing) || !file_operations().open_for_write(target)) {
    log_system_error("GetFileAttributes", target.c_str());
    code = 12;
  }
  if (code == 0) {
    const char* failed = install_copy(source, target, attribute_bits(row.attributes), "DeleteFile");
    if (failed != nullptr) {
      log_system_error(failed, target.c_str());
      code = 13;
    } else if (row.operation == 'A') {
      report(18, target);
    }
  }
  // A file the version check keeps is never replaced at restart either.
  return refused ? code : delay_if_locked(code, target, &row, source);
}

int file_add(const PatchRow& row, const std::string& source, const std::string& target) {
  FileOperations& operations = file_operations();
  const std::uint32_t existing = operations.attributes(target);
  if (is_file(existing) || (existing == invalid && winenv::last_error() == winenv::error_access_denied)) {
    return replace_existing_file(row, source, target, existing);
  }
  if (is_directory(existing)) {
    if (!operations.delete_tree(target)) {
      log_system_error("RemoveDir", target.c_str());
      return 15;
    }
  } else if (row.conditional_flag) {
    if (row.operation == 'M') return 0;
    if (!is_directory(operations.attributes(parent_of(target)))) return 0;
  }
  int code = 0;
  if (!create_parents(engine_state().install_dir, row.path)) {
    code = 14;
  } else if (const char* failed = install_copy(source, target, attribute_bits(row.attributes), "CopyFile")) {
    log_system_error(failed, target.c_str());
    code = 14;
  } else if (row.operation == 'M') {
    report(19, target);
  }
  return delay_if_locked(code, target, &row, source);
}

int directory_add(const PatchRow& row, const std::string& target) {
  FileOperations& operations = file_operations();
  const std::uint32_t existing = operations.attributes(target);
  if (is_directory(existing)) {
    if (row.operation == 'A') report(18, target);
    if (row.attribute_flag) operations.set_attributes(target, attribute_bits(row.attributes));
    return 0;
  }
  if (is_file(existing)) {
    if (!clear_read_only(target, existing) || !operations.delete_file(target)) {
      log_system_error("DeleteFile", target.c_str());
      return 15;
    }
  } else if (row.conditional_flag) {
    if (row.operation == 'M') return 0;
    if (!is_directory(operations.attributes(parent_of(target)))) return 0;
  }
  if (!create_parents(engine_state().install_dir, row.path)) return 14;
  if (!operations.create_directory(target)) {
    log_system_error("CreateDirectory", target.c_str());
    return 14;
  }
  operations.set_attributes(target, attribute_bits(row.attributes));
  return 0;
}

int file_delete(const std::string& target) {
  FileOperations& operations = file_operations();
  const std::uint32_t existing = operations.attributes(target);
  if (!is_file(existing)) {
    report(19, target);
    return 0;
  }
  int code = 0;
  if (!clear_read_only(target, existing) || !operations.open_for_write(target)) {
    code = 12;
  } else if (!operations.delete_file(target)) {
    log_system_error("DeleteFile", target.c_str());
    code = 15;
  }
  return delay_if_locked(code, target, nullptr, std::string());
}

// Directories of delete rows go once no file of theirs is left to handle:
// before the first add or modify row, or at the end.
void remove_listed_directories(const std::vector<std::string>& directories) {
  FileOperations& operations = file_operations();
  for (const std::string& path : directories) {
    const std::uint32_t attributes = operations.attributes(path);
    clear_read_only(path, attributes);
    if (operations.remove_directory(path)) {
      notify(path, 'D', std::string());
      continue;
    }
    log_system_error("RemoveDirectory", path.c_str());
    // A folder that stays keeps its read-only state.
    if (attributes != invalid && (attributes & winenv::attribute_readonly) != 0) {
      const std::uint32_t error = winenv::last_error();
      operations.set_attributes(path, attributes & attribute_bits("AHRS"));
      winenv::set_last_error(error);
    }
    report(21, path);
  }
}

// A delete row for a directory: checked now, removed later.
int list_directory_removal(const std::string& target, std::vector<std::string>& directories) {
  auto& state = engine_state();
  FileOperations& operations = file_operations();
  const std::uint32_t existing = operations.attributes(target);
  if (!is_directory(existing)) {
    report(19, target);
    ++state.processed;
    notify(target, 'D', std::string());
    return 0;
  }
  int result = 0;
  if ((!clear_read_only(target, existing) || !operations.open_for_write(target)) && report(12, target) == 0) {
    result = 12;
  }
  directories.push_back(target);
  ++state.processed;
  return result;
}

// Rows that would reach outside the installation directory make the whole
// file invalid before anything is touched.
bool rows_stay_inside(const std::vector<PatchRow>& rows) {
  for (const PatchRow& row : rows) {
    if (!stays_inside(row.path)) {
      report(24, row.path);
      return false;
    }
  }
  return true;
}

int apply_row(const PatchRow& row, const std::string& data_dir, std::vector<std::string>& directories,
              bool& directories_removed) {
  auto& state = engine_state();
  const std::string target = join_path(state.install_dir, row.path);
  if (state.install_dir.size() + row.path.size() > max_path) report(24, row.path);
  int failure = 0;
  if (row.operation == 'A' || row.operation == 'M') {
    if (!directories_removed) {
      remove_listed_directories(directories);
      directories_removed = true;
    }
    if (row.kind == 'D') {
      failure = directory_add(row, target);
      if (failure == 0) {
        ++state.processed;
        notify(target, 'A', std::string());
      }
    } else if (row.kind == 'F') {
      const std::string source = join_path(data_dir, data_file_name(row.number));
      if (!is_existing_file(source) && report(16, source) == 0) return engine_data_missing;
      failure = file_add(row, source, target);
      if (failure == 0) {
        ++state.processed;
        notify(target, 'M', source);
      }
    } else {
      return engine_bad_row;
    }
  } else if (row.operation == 'D') {
    if (row.kind == 'D') return list_directory_removal(target, directories);
    if (row.kind != 'F') return engine_bad_row;
    failure = file_delete(target);
    if (failure == 0) {
      ++state.processed;
      notify(target, 'D', std::string());
    }
  } else {
    return engine_bad_row;
  }
  if (failure != 0 && report(failure, target) == 0) return engine_stopped;
  return engine_ok;
}

}  // namespace

int apply_patch(std::string_view module_dir, std::string_view install_dir, std::string_view module, int delay_write,
                progress_notifier notifier, error_reporter reporter, int /*user_data*/) {
  auto& state = engine_state();
  const std::string csv = join_path(module_dir, "PATCH.CSV");
  const std::string data_dir = join_path(module_dir, "PATCH_DIR");
  state.notifier = notifier;
  state.reporter = reporter;
  state.delay_write = delay_write == 1;
  state.install_dir = std::string(install_dir);
  state.total = 0;
  state.processed = 0;
  if (state.delay_write && !state.queue) state.queue.emplace();

  FileOperations& operations = file_operations();
  if (!is_existing_file(csv)) {
    report(16, csv);
    return engine_missing;
  }
  if (!is_directory(operations.attributes(data_dir))) {
    report(16, data_dir);
    return engine_missing;
  }
  if (state.no_check_module_block && install_dir.empty()) return engine_ok;
  if (!is_directory(operations.attributes(state.install_dir))) {
    if (state.no_check_module_block) return engine_ok;
    report(16, state.install_dir);
    return engine_missing;
  }
  std::vector<PatchRow> rows;
  const int count = read_patch_csv(csv, module, rows, state.entry_number);
  if (count < 0) {
    report(17, std::string());
    return engine_invalid_csv;
  }
  if (!rows_stay_inside(rows)) return engine_invalid_csv;
  state.total = count;
  if (count == 0) return engine_ok;
  notify(std::string(), ' ', std::string());

  std::vector<std::string> directories;
  bool directories_removed = false;
  int result = engine_ok;
  for (const PatchRow& row : rows) {
    result = apply_row(row, data_dir, directories, directories_removed);
    if (result != engine_ok) break;
  }
  if (result == engine_ok && !directories_removed) remove_listed_directories(directories);
  return result;
}

void finish_delayed_operations(bool commit) {
  auto& state = engine_state();
  if (!state.queue) return;
  FileOperations& operations = file_operations();
  for (const detail::DelayedOperation& operation : *state.queue) {
    if (commit) {
      operations.schedule_restart_move(operation.source, operation.kind == 'C' ? operation.target : std::string());
    } else if (operation.kind == 'C') {
      discard_file(operation.source);
    }
  }
  state.queue.reset();
}

}  // namespace rvputil
