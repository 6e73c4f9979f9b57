// Applying the rows of one PATCH.CSV to one module's installation directory.
//
// Every file the engine writes is first written whole beside its target
// (under the target's name followed by ".~rvpnew"), given its times and
// attributes there, and then renamed over the target in one step: a process
// killed at any moment leaves the old file or the new one, never a part.
#include <cctype>
#include <optional>
#include <utility>

#include "engine.h"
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

constexpr std::uint32_t invalid = winenv::invalid_file_attributes;
constexpr std::size_t max_path = 260;

// A failed query has to be ruled out before the bit test, because its value is no set of
// attributes.
bool is_file(std::uint32_t attributes) {
  return attributes != invalid && (attributes & winenv::attribute_directory) == 0;
}
bool is_directory(std::uint32_t attributes) {
  return attributes != invalid && (attributes & winenv::attribute_directory) != 0;
}

// Gives "C:\a" for "C:\a\b.cfg", and an empty string when the path has no separator.
std::string parent_of(const std::string& path) {
  const std::size_t at = winenv::find_last_path_separator(path);
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Older: the fixed file versions compare lower. A file without a readable
// version (not a PE file, or a damaged one) is never older.
bool source_older(const std::string& source, const std::string& target) {
  // Both reads must succeed before the numbers are compared, so an unreadable version on either
  // side lets the copy go ahead.
  std::uint64_t source_version = 0;
  std::uint64_t target_version = 0;
  return winenv::get_file_version(source, source_version) && winenv::get_file_version(target, target_version) &&
         source_version < target_version;
}

// A row's failure: none, or what is reported for it.
using failure = std::optional<engine_report>;

// One PATCH.CSV applied to one installation directory: the rows' counts and
// the run they report to.
class ModulePatch {
 public:
  // Keeps references to the run and its file operations, so the run must outlive this object.
  ModulePatch(PatchRun& run, std::string install_dir)
      : run_(run), files_(run.files()), install_dir_(std::move(install_dir)) {}

  engine_result apply(const std::string& module_dir, std::string_view module);

 private:
  // True means the work may continue. Callers that drop the answer use the report as a notice
  // only, and the row goes on whatever the run replies.
  bool go_on(engine_report code, const std::string& path) { return run_.report(code, path); }
  // Sends the current value of processed_, so a finished row raises the counter before it calls
  // this.
  void notify(const std::string& target, char operation, const std::string& source) {
    run_.notify_progress(total_, processed_, target, operation, source);
  }
  bool locked(const std::string& path);
  bool create_parents(const std::string& row_path);
  failure schedule_replacement(const PatchRow& row, const std::string& source, const std::string& target);
  failure delay_if_locked(failure code, const std::string& target, const PatchRow* replacement_row,
                          const std::string& source);
  failure replace_existing_file(const PatchRow& row, const std::string& source, const std::string& target,
                                std::uint32_t existing);
  failure file_add(const PatchRow& row, const std::string& source, const std::string& target);
  failure directory_add(const PatchRow& row, const std::string& target);
  failure file_delete(const std::string& target);
  void remove_listed_directories();
  engine_result list_directory_removal(const std::string& target);
  bool rows_stay_inside(const std::vector<PatchRow>& rows);
  engine_result apply_row(const PatchRow& row, const std::string& data_dir);

  PatchRun& run_;
  FileOperations& files_;
  const std::string install_dir_;  // also where the restart-time copies go
  // Row count of the PATCH.CSV, set once every row path has been checked.
  int total_ = 0;
  // Rows done, including skipped ones and those put off until restart. A row whose failure was
  // reported is not counted, even when the run goes on.
  int processed_ = 0;
  // Directories of delete rows go once no file of theirs is left to handle:
  // before the first add or modify row, or at the end.
  std::vector<std::string> directories_;
  // Set when the removal pass starts, so that it runs at most once for each object.
  bool directories_removed_ = false;
};

// Opening for writing fails because another process holds the file.
bool ModulePatch::locked(const std::string& path) {
  // This really opens the file, so it replaces the last error; a caller that still needs the
  // earlier code must save it first.
  if (files_.open_for_write(path)) return false;
  const std::uint32_t error = winenv::last_error();
  return error == winenv::error_sharing_violation || error == winenv::error_lock_violation;
}

// The missing folders of the row path under the installation directory,
// all but its last component.
bool ModulePatch::create_parents(const std::string& row_path) {
  // Steps by whole characters, so that the second byte of a two-byte character is not taken for a
  // backslash.
  for (std::size_t at = 0; at < row_path.size();) {
    const std::size_t length = winenv::character_length(row_path, at);
    // A leading separator and the second of a doubled pair name no new folder. For
    // "bin\new\tool.exe" the stops are at 3 and 7, which gives "bin" and "bin\new"; the file name
    // itself is never made a folder.
    if (length == 1 && winenv::is_path_separator(row_path[at]) && at > 0 &&
        !winenv::is_path_separator(row_path[at - 1])) {
      const std::string folder = join_path(install_dir_, row_path.substr(0, at));
      // A folder that turns up between the check and the creation is accepted, hence the test for
      // the already-exists error.
      if (!is_directory(files_.attributes(folder)) && !files_.create_directory(folder) &&
          winenv::last_error() != winenv::error_already_exists) {
        return false;
      }
    }
    at += length;
  }
  return true;
}

// Prepares a restart-time replacement: the source is copied to a temporary file in the
// installation directory, and the move of that file over the target is queued. Whether the copy
// survives is then up to the queue, which deletes it when it is discarded.
failure ModulePatch::schedule_replacement(const PatchRow& row, const std::string& source, const std::string& target) {
  std::string temp;
  if (files_.temp_file(install_dir_, "TEM", temp) == 0) return engine_report::cannot_copy;
  // The copy gets its final times and attributes now, because at restart it is merely moved into
  // place. The first step that fails skips the rest, and the temporary file is thrown away so that
  // none is left behind.
  if (!files_.copy(source, temp, false) || !give_copy_times(files_, temp) ||
      !files_.set_attributes(temp, attribute_bits(row.attributes))) {
    discard_file(files_, temp);
    return engine_report::cannot_copy;
  }
  go_on(engine_report::restart_copy, temp);
  run_.queue({temp, target, 'C'});
  return std::nullopt;
}

// A failed add or delete of a file another process holds becomes a
// restart-time operation when DelayWrite is on.
failure ModulePatch::delay_if_locked(failure code, const std::string& target, const PatchRow* replacement_row,
                                     const std::string& source) {
  // Success passes straight through, so callers can hand over their result without testing it.
  if (!code || !run_.delay_write) return code;
  // Saved because locked() opens the file again and overwrites the last error. When the file turns
  // out not to be held, the code is put back for whoever reports the failure.
  const std::uint32_t error = winenv::last_error();
  if (!locked(target)) {
    winenv::set_last_error(error);
    return code;
  }
  // A null row marks a deletion, which needs no temporary copy and is queued with an empty target.
  if (replacement_row != nullptr) {
    if (const failure queued = schedule_replacement(*replacement_row, source, target)) return queued;
  } else {
    run_.queue({target, std::string(), 'D'});
  }
  // The row now counts as done although the target still has its old content until restart.
  go_on(engine_report::replaced_at_restart, target);
  return std::nullopt;
}

// Replaces a file that is already there. The version check comes first, then the test that the
// file can be written, then the staged copy; a failure in the last two may still turn into a
// restart-time operation.
failure ModulePatch::replace_existing_file(const PatchRow& row, const std::string& source, const std::string& target,
                                           std::uint32_t existing) {
  failure code;
  bool refused = false;
  const char check = row.version_check.empty() ? '\0' : static_cast<char>(std::toupper(row.version_check[0]));
  // Both letters act only on an older source: S skips the row quietly and it counts as processed,
  // while E makes it a failure. With target 1.3 and source 1.2, S keeps the target and returns no
  // failure, and E returns cannot_copy.
  if ((check == 'S' || check == 'E') && source_older(source, target)) {
    if (check == 'S') return std::nullopt;
    code = engine_report::cannot_copy;
    refused = true;
  }
  // Read-only has to go first, or the open would fail for that reason alone. This also runs for a
  // row refused by E, so its target loses the attribute, and a failed open changes the reported
  // code to access_denied.
  if (!clear_read_only(files_, target, existing) || !files_.open_for_write(target)) {
    log_system_error("GetFileAttributes", target.c_str());
    code = engine_report::access_denied;
  }
  if (!code) {
    // A null result means success; otherwise it is the name of the failed call, used for the log.
    const char* failed = install_copy(files_, source, target, attribute_bits(row.attributes), "DeleteFile");
    if (failed != nullptr) {
      log_system_error(failed, target.c_str());
      code = engine_report::cannot_copy;
    } else if (row.operation == 'A') {
      // An add row that finds its file present still replaces it and merely reports the fact.
      go_on(engine_report::already_present, target);
    }
  }
  // A file the version check keeps is never replaced at restart either.
  return refused ? code : delay_if_locked(code, target, &row, source);
}

// Brings a file row to its target, whatever is there now: a file is replaced, a folder is deleted
// with its contents, and a free path gets its missing parent folders first.
failure ModulePatch::file_add(const PatchRow& row, const std::string& source, const std::string& target) {
  const std::uint32_t existing = files_.attributes(target);
  // Access denied on the query means that something is there which cannot be inspected. It is
  // treated as an existing file, so the row ends as access denied or waits for restart. The last
  // error must be read before another call changes it.
  if (is_file(existing) || (existing == invalid && winenv::last_error() == winenv::error_access_denied)) {
    return replace_existing_file(row, source, target, existing);
  }
  if (is_directory(existing)) {
    if (!files_.delete_tree(target)) {
      log_system_error("RemoveDir", target.c_str());
      return engine_report::cannot_delete;
    }
  } else if (row.conditional_flag) {
    // A conditional row changes nothing where its target is absent: a modify row is skipped at
    // once, and an add row goes on only if the parent folder exists. No failure is returned, so
    // the skipped row counts as processed.
    if (row.operation == 'M') return std::nullopt;
    if (!is_directory(files_.attributes(parent_of(target)))) return std::nullopt;
  }
  failure code;
  if (!create_parents(row.path)) {
    code = engine_report::cannot_create;
  } else if (const char* failed = install_copy(files_, source, target, attribute_bits(row.attributes), "CopyFile")) {
    log_system_error(failed, target.c_str());
    code = engine_report::cannot_create;
  } else if (row.operation == 'M') {
    // A modify row without a target creates the file all the same, and reports that it was absent.
    go_on(engine_report::absent, target);
  }
  return delay_if_locked(code, target, &row, source);
}

// Makes sure the directory exists. Unlike file rows, a failure here is never put off until
// restart.
failure ModulePatch::directory_add(const PatchRow& row, const std::string& target) {
  const std::uint32_t existing = files_.attributes(target);
  if (is_directory(existing)) {
    if (row.operation == 'A') go_on(engine_report::already_present, target);
    // An existing folder keeps its attributes unless the row asks for them to be set; a new folder
    // gets the row's attributes in either case.
    if (row.attribute_flag) files_.set_attributes(target, attribute_bits(row.attributes));
    return std::nullopt;
  }
  if (is_file(existing)) {
    if (!clear_read_only(files_, target, existing) || !files_.delete_file(target)) {
      log_system_error("DeleteFile", target.c_str());
      return engine_report::cannot_delete;
    }
  } else if (row.conditional_flag) {
    if (row.operation == 'M') return std::nullopt;
    if (!is_directory(files_.attributes(parent_of(target)))) return std::nullopt;
  }
  if (!create_parents(row.path)) return engine_report::cannot_create;
  if (!files_.create_directory(target)) {
    log_system_error("CreateDirectory", target.c_str());
    return engine_report::cannot_create;
  }
  files_.set_attributes(target, attribute_bits(row.attributes));
  return std::nullopt;
}

failure ModulePatch::file_delete(const std::string& target) {
  const std::uint32_t existing = files_.attributes(target);
  // A missing file, or a folder under that name, is reported as absent and taken as success.
  if (!is_file(existing)) {
    go_on(engine_report::absent, target);
    return std::nullopt;
  }
  failure code;
  // The open shows whether another process holds the file before the deletion is tried.
  if (!clear_read_only(files_, target, existing) || !files_.open_for_write(target)) {
    code = engine_report::access_denied;
  } else if (!files_.delete_file(target)) {
    log_system_error("DeleteFile", target.c_str());
    code = engine_report::cannot_delete;
  }
  return delay_if_locked(code, target, nullptr, std::string());
}

// Removes the collected folders in list order, so a subfolder has to be listed before its parent.
// A folder that still holds files stays and is reported.
void ModulePatch::remove_listed_directories() {
  directories_removed_ = true;
  for (const std::string& path : directories_) {
    const std::uint32_t attributes = files_.attributes(path);
    // The attributes read above are from before this call, so they can be restored if the folder
    // stays.
    clear_read_only(files_, path, attributes);
    if (files_.remove_directory(path)) {
      // The counter is not raised here, because the row was counted when it was listed.
      notify(path, 'D', std::string());
      continue;
    }
    log_system_error("RemoveDirectory", path.c_str());
    // A folder that stays keeps its read-only state.
    if (attributes != invalid && (attributes & winenv::attribute_readonly) != 0) {
      // Restoring the attributes may change the last error, so the code of the failed removal is
      // kept across it for the report.
      const std::uint32_t error = winenv::last_error();
      // Keeps just the attributes that these letters stand for, so that others, such as the
      // directory bit, are not passed back.
      files_.set_attributes(path, attributes & attribute_bits("AHRS"));
      winenv::set_last_error(error);
    }
    go_on(engine_report::folder_kept, path);
  }
}

// A delete row for a directory: checked now, removed later.
engine_result ModulePatch::list_directory_removal(const std::string& target) {
  // Nothing is deleted yet, because later rows may delete files inside this folder.
  const std::uint32_t existing = files_.attributes(target);
  if (!is_directory(existing)) {
    go_on(engine_report::absent, target);
    ++processed_;
    notify(target, 'D', std::string());
    return engine_ok;
  }
  engine_result result = engine_ok;
  // If the run accepts the failure, the folder stays on the list and its removal is tried later.
  // If not, the result ends the rows, and the removal pass at the end does not run.
  if ((!clear_read_only(files_, target, existing) || !files_.open_for_write(target)) &&
      !go_on(engine_report::access_denied, target)) {
    result = engine_folder_denied;
  }
  directories_.push_back(target);
  ++processed_;
  return result;
}

// Rows that would reach outside the installation directory make the whole
// file invalid before anything is touched.
bool ModulePatch::rows_stay_inside(const std::vector<PatchRow>& rows) {
  for (const PatchRow& row : rows) {
    if (!stays_inside(row.path)) {
      // The answer is ignored, so a bad path rejects the PATCH.CSV in every phase, even where
      // other failures are passed over.
      go_on(engine_report::path_invalid, row.path);
      return false;
    }
  }
  return true;
}

engine_result ModulePatch::apply_row(const PatchRow& row, const std::string& data_dir) {
  const std::string target = join_path(install_dir_, row.path);
  if (install_dir_.size() + row.path.size() > max_path) go_on(engine_report::path_invalid, row.path);
  failure failed;
  if (row.operation == 'A' || row.operation == 'M') {
    // Folders go before the first add or modify row, so that a later row can create the same path
    // anew. A directory delete row after this point would be listed and never removed, so the
    // reader must supply deletions first.
    if (!directories_removed_) remove_listed_directories();
    if (row.kind == 'D') {
      failed = directory_add(row, target);
      if (!failed) {
        ++processed_;
        notify(target, 'A', std::string());
      }
    } else if (row.kind == 'F') {
      const std::string source = join_path(data_dir, data_file_name(row.number));
      // If the run accepts a missing data file, the row still goes to file_add, where the copy
      // fails and is reported as a failure of its own.
      if (!is_existing_file(source) && !go_on(engine_report::not_present, source)) return engine_data_missing;
      failed = file_add(row, source, target);
      if (!failed) {
        ++processed_;
        notify(target, 'M', source);
      }
    } else {
      return engine_bad_row;
    }
  } else if (row.operation == 'D') {
    // Returns directly because the listing does its own counting and reporting.
    if (row.kind == 'D') return list_directory_removal(target);
    if (row.kind != 'F') return engine_bad_row;
    failed = file_delete(target);
    if (!failed) {
      ++processed_;
      notify(target, 'D', std::string());
    }
  } else {
    return engine_bad_row;
  }
  // An accepted failure turns into engine_ok, and the next row is tried.
  if (failed && !go_on(*failed, target)) return engine_stopped;
  return engine_ok;
}

// Checks all the material before touching the installation, then applies the rows in the order the
// reader gives them and stops at the first result other than engine_ok.
engine_result ModulePatch::apply(const std::string& module_dir, std::string_view module) {
  const std::string csv = join_path(module_dir, "PATCH.CSV");
  const std::string data_dir = join_path(module_dir, "PATCH_DIR");
  if (run_.delay_write) run_.start_queue();
  if (!is_existing_file(csv)) {
    go_on(engine_report::not_present, csv);
    return engine_missing;
  }
  if (!is_directory(files_.attributes(data_dir))) {
    go_on(engine_report::not_present, data_dir);
    return engine_missing;
  }
  // A module that may be absent ends successfully here, before its rows are read.
  if (run_.no_check_module_block && install_dir_.empty()) return engine_ok;
  if (!is_directory(files_.attributes(install_dir_))) {
    if (run_.no_check_module_block) return engine_ok;
    go_on(engine_report::not_present, install_dir_);
    return engine_missing;
  }
  std::vector<PatchRow> rows;
  std::int32_t entry_number = run_.entry_number();
  const int count = read_patch_csv(csv, module, rows, entry_number);
  // Stored before the count is tested, so the run also gets the entry number of a file that turns
  // out to be invalid.
  run_.set_entry_number(entry_number);
  if (count < 0) {
    go_on(engine_report::invalid_csv, std::string());
    return engine_invalid_csv;
  }
  if (!rows_stay_inside(rows)) return engine_invalid_csv;
  total_ = count;
  if (count == 0) return engine_ok;
  // Announces the total while processed_ is still 0.
  notify(std::string(), ' ', std::string());

  engine_result result = engine_ok;
  for (const PatchRow& row : rows) {
    result = apply_row(row, data_dir);
    if (result != engine_ok) break;
  }
  // After a stop the listed folders are left alone; otherwise this covers files without any add or
  // modify row.
  if (result == engine_ok && !directories_removed_) remove_listed_directories();
  return result;
}

}  // namespace

engine_result apply_patch(PatchRun& run, std::string_view module_dir, std::string_view install_dir,
                          std::string_view module) {
  // A new object for each call starts the counters and the folder list afresh, while the options,
  // phase and queue live on in the run.
  return ModulePatch(run, std::string(install_dir)).apply(std::string(module_dir), module);
}

}  // namespace rvputil
