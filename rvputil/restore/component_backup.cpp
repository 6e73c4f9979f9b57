// Backup rows and saved files of a component restore.
#include "component_backup.h"

#include <ctime>
#include <deque>
#include <set>

#include "component_restore.h"
#include "engine.h"
#include "file_operations.h"
#include "message_box.h"
#include "patch_csv.h"
#include "path_join.h"
#include "run_log.h"
#include "staged_copy.h"
#include "winenv/code_page.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/find.h"
#include "winenv/path.h"

namespace rvputil {
namespace {

constexpr std::uint32_t invalid = winenv::invalid_file_attributes;

// Collects the rows that undo one module's restore. write_backup_rows makes one builder per module
// and passes it the restore rows in turn. The order of rows matters: rows for things already in
// place go to the front, while deletions and the contents of replaced directories go to the back.
struct BackupBuilder {
  FileOperations& files;
  winenv::window_handle owner;
  const ModuleEntry& module;
  std::deque<PatchRow> rows;
  // Holds the reason once add() has returned false.
  result_code result = result_ok;
  // Missing folders that already have a delete row, so that two new files in one folder do not
  // produce it twice.
  std::set<std::string> created_parents;

  std::string target(const std::string& path) const { return join_path(module.install_dir, path); }

  // Opens for reading and writing once its read-only attribute is cleared;
  // the attribute is put back, as a backup changes nothing.
  bool accessible(const std::string& path, std::uint32_t attributes) const {
    FileOperations& operations = files;
    if (!clear_read_only(operations, path, attributes)) return false;
    const bool ok = operations.open_for_write(path);
    // Done whether or not the open succeeded. The last error is saved around the call because
    // refuse_access may still have to log why the open failed.
    if ((attributes & winenv::attribute_readonly) != 0) {
      const std::uint32_t error = winenv::last_error();
      operations.set_attributes(path, attributes & attribute_bits("AHRS"));
      winenv::set_last_error(error);
    }
    return ok;
  }

  // Attributes, last-write date and time (UTC) and size of what stands at path.
  static void refresh(PatchRow& row, const std::string& path) {
    winenv::find_data data;
    // When nothing is found the row keeps the values it came with: the defaults in new_row, those
    // of the restore row in turned.
    if (!winenv::find_first_file(path, data)) return;
    row.attributes = attribute_letters(data.attributes);
    const std::time_t seconds = winenv::unix_seconds_from_file_time(data.times.last_write);
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) != nullptr) {
      char text[32];
      // The last field is not padded, here or in the time: 1 June 2007, 09:05:07 gives 2007/06/1
      // and 09:05:7.
      std::snprintf(text, sizeof text, "%02d/%02d/%d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
      row.date = text;
      std::snprintf(text, sizeof text, "%02d:%02d:%d", utc.tm_hour, utc.tm_min, utc.tm_sec);
      row.time = text;
    }
    row.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(data.size));
  }

  // For something the restore table does not list as such: an add row described entirely by what
  // now stands at the target.
  PatchRow new_row(char kind, const std::string& path) const {
    PatchRow row;
    row.operation = 'A';
    row.kind = kind;
    row.path = path;
    row.module = module.name;
    refresh(row, target(path));
    return row;
  }

  // Keeps the other fields of the restore row. With refreshed set, attributes, date, time and size
  // are taken from the current target instead, as needed when that content is to come back.
  PatchRow turned(const PatchRow& row, char operation, bool refreshed) const {
    PatchRow out = row;
    out.operation = operation;
    if (refreshed) refresh(out, target(row.path));
    return out;
  }

  // Returns false in every case, so callers can pass its value straight on after result is set.
  bool refuse_access(const std::string& path, bool with_system_error) {
    if (with_system_error) log_system_error("AccessFile", path.c_str());
    error_box(owner, text_access_denied_for, text_error, winenv::mb_iconerror, path.c_str());
    result = result_failed;
    return false;
  }

  // Everything below a directory, directories before their contents.
  bool add_below(const std::string& relative) {
    winenv::find_data entry;
    winenv::FindHandle listing = winenv::find_first_file(target(relative) + "\\*", entry);
    if (!listing) return true;
    do {
      // The leading dot covers "." and "..", which would make the recursion endless.
      if (entry.name.empty() || entry.name[0] == '.') continue;
      const std::string path = relative + "\\" + entry.name;
      const bool directory = (entry.attributes & winenv::attribute_directory) != 0;
      // Built before the access check, which may clear and reset the read-only attribute.
      PatchRow backup = new_row(directory ? 'D' : 'F', path);
      if (!accessible(target(path), entry.attributes)) return refuse_access(target(path), false);
      rows.push_back(std::move(backup));
      // The directory's own row is already in place, so its contents follow it. On failure result
      // was set deeper down.
      if (directory && !add_below(path)) return false;
    } while (winenv::find_next_file(listing, entry));
    return true;
  }

  // The restore creates the folders missing on the way to a new target; a
  // roll-back removes them again (outermost first here, so the engine,
  // which takes delete rows in reverse, removes the innermost first).
  void remove_created_parents(const std::string& relative) {
    for (std::size_t at = 0; at < relative.size();) {
      // Steps by whole characters, so that a trail byte equal to a backslash is not taken for a
      // separator. For "a\b\c.txt" the folders tested are "a" and "a\b"; the full path itself is
      // left to the caller.
      const std::size_t length = winenv::character_length(relative, at);
      if (length == 1 && winenv::is_path_separator(relative[at]) && at > 0) {
        const std::string parent = relative.substr(0, at);
        if (!winenv::directory_exists(target(parent)) && created_parents.insert(parent).second) {
          PatchRow row;
          row.operation = 'D';
          row.kind = 'D';
          row.path = parent;
          row.module = module.name;
          rows.push_back(std::move(row));
        }
      }
      at += length;
    }
  }

  // Adds the rows that undo one restore row. For an add or modify row the outcome depends on what
  // stands at the target now, not on which of the two it is. The caller must have checked the
  // row's path, operation and kind, since everything other than add and modify is treated as a
  // delete here.
  bool add(const PatchRow& row, bool delay_write) {
    const std::string path = target(row.path);
    discard_file(files, path + staging_suffix);  // what a killed run was about to put in place
    const std::uint32_t attributes = files.attributes(path);
    // A failed attribute query must be ruled out first, because the Win32 value for it has the
    // directory bit set too.
    const bool is_directory = attributes != invalid && (attributes & winenv::attribute_directory) != 0;
    const bool is_file = attributes != invalid && !is_directory;
    if (row.operation == 'A' || row.operation == 'M') {
      if (row.kind == 'F' && is_file) {
        PatchRow backup = turned(row, 'M', true);  // before the check touches the attributes
        // With delay_write a file that cannot be opened for writing is still accepted. The check
        // itself runs in both cases.
        if (!accessible(path, attributes) && !delay_write) return refuse_access(path, true);
        rows.push_front(std::move(backup));
      } else if (row.kind == 'F' && is_directory) {
        // A directory stands where a file will go: bring back the directory and its contents, and
        // delete the file the restore puts there.
        rows.push_back(new_row('D', row.path));
        if (!add_below(row.path)) return false;
        rows.push_back(turned(row, 'D', false));
      } else if (row.kind == 'D' && is_directory) {
        rows.push_front(turned(row, 'M', false));
      } else if (row.kind == 'D' && is_file) {
        rows.push_back(new_row('F', row.path));
        rows.push_back(turned(row, 'D', false));
      } else {
        // Parents go in before the new item. As delete rows are taken in reverse, the item is
        // removed first and its folders after it.
        remove_created_parents(row.path);
        rows.push_back(turned(row, 'D', false));
      }
      return true;
    }
    if (row.kind == 'F' && is_file) {
      PatchRow backup = turned(row, 'A', true);
      if (!accessible(path, attributes) && !delay_write) return refuse_access(path, true);
      // Putting rows at the front reverses them: if the restore deletes a file and then its
      // folder, the backup adds the folder and then the file.
      rows.push_front(std::move(backup));
    } else if (row.kind == 'D' && is_directory) {
      PatchRow backup = turned(row, 'A', true);
      // Unlike for a file, delay_write makes no exception for a directory.
      if (!accessible(path, attributes)) return refuse_access(path, false);
      rows.push_front(std::move(backup));
    }
    return true;
  }
};

bool row_is_valid(const PatchRow& row) {
  return (row.operation == 'A' || row.operation == 'M' || row.operation == 'D') && (row.kind == 'F' || row.kind == 'D');
}

}  // namespace

// Rows are gathered in memory and written after the last module, so a refusal in any module leaves
// backup_csv unwritten.
result_code write_backup_rows(PatchRun& run, winenv::window_handle owner, const std::string& component_csv,
                              const std::vector<ModuleEntry>& modules, const std::string& backup_csv) {
  std::vector<PatchRow> backup;
  for (const ModuleEntry& module : modules) {
    if (module.install_dir.empty()) continue;
    std::vector<PatchRow> restore_rows;
    std::int32_t entry_number = 0;
    if (read_patch_csv(component_csv, module.name, restore_rows, entry_number) < 0) return result_failed;
    BackupBuilder builder{run.files(), owner, module, {}, result_ok, {}};
    for (const PatchRow& row : restore_rows) {
      // Must come before add(), which removes a staging file and changes attributes at the joined
      // path.
      if (!stays_inside(row.path)) {
        error_box(owner, text_file_path_invalid, text_error, winenv::mb_iconerror, row.path.c_str());
        return result_invalid;
      }
      if (!row_is_valid(row)) {
        error_box(owner, text_patch_csv_invalid, text_error, winenv::mb_iconerror);
        return result_invalid;
      }
      if (!builder.add(row, run.delay_write)) return builder.result;
    }
    backup.insert(backup.end(), builder.rows.begin(), builder.rows.end());
  }
  return write_patch_csv(backup_csv, backup) == 0 ? result_ok : result_failed;
}

// Needs the backup_csv that write_backup_rows produced. The rows are read back from it because
// row.number names the copy of each file.
result_code save_current_files(PatchRun& run, const std::string& temp_dir, const std::vector<ModuleEntry>& modules) {
  FileOperations& operations = run.files();
  const std::string data_dir = join_path(temp_dir, "PATCH_DIR");
  const std::string backup_csv = join_path(temp_dir, "PATCH.CSV");
  // A directory left from before is accepted.
  if (!operations.create_directory(data_dir) && winenv::last_error() != winenv::error_already_exists) {
    log_text("Error during extracting file(ErrorNum:%d ): %s \r\n", -25, data_dir.c_str());
    return result_failed;
  }
  for (const ModuleEntry& module : modules) {
    if (module.install_dir.empty()) continue;
    std::vector<PatchRow> rows;
    std::int32_t entry_number = 0;
    if (const int read = read_patch_csv(backup_csv, module.name, rows, entry_number); read < 0) {
      log_text("Error during extracting file(ErrorNum:%d ): %s \r\n", read, backup_csv.c_str());
      return result_failed;
    }
    run.set_entry_number(entry_number);  // the progress bar counts the backup's rows
    int saved = 0;
    for (const PatchRow& row : rows) {
      // Deletions and directories have no content to save.
      if (row.operation == 'D' || row.kind == 'D') continue;
      const std::string path = join_path(module.install_dir, row.path);
      const std::string copy = join_path(data_dir, data_file_name(row.number));
      int error = 0;
      if (row.path.empty()) {
        error = -21;
      } else if (path.size() > 260 || copy.size() > 260) {
        // Applies to source and copy alike; exactly 260 characters still pass.
        error = -19;
      } else if (!operations.copy(path, copy, false)) {
        // Fetched before the log call, which could replace it.
        const std::uint32_t code = winenv::last_error();
        log_system_error("CopyFile", copy.c_str());
        error = code == winenv::error_access_denied ? -24 : code == winenv::error_disk_full ? -42 : -25;
      }
      if (error != 0) {
        log_text("Error during extracting file(ErrorNum:%d ): %s \r\n", error, path.c_str());
        // The first failure ends the saving, and copies already made stay in place. The error box
        // is left to the caller.
        return result_failed;
      }
      ++saved;
      run.update_progress(path);
      log_text("File extraced (%d): %s\r\n", saved, path.c_str());
    }
  }
  return result_ok;
}

}  // namespace rvputil
