// The uninstall driver: versions newest first, each restored component by
// component between its library's before and after calls, rolled back
// whole when a step after the first component fails.
#include "uninstall.h"

#include <cstdio>
#include <new>
#include <optional>

#include "component_restore.h"
#include "engine.h"
#include "message_box.h"
#include "path_join.h"
#include "registry_locations.h"
#include "restart_operations.h"
#include "run_log.h"
#include "uninstall_record.h"
#include "unpatch_call.h"
#include "version_key.h"
#include "version_records.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "work_folders.h"

namespace rvputil {
namespace {

// Controls of the progress dialog.
constexpr int control_progress_bar = 1010;
constexpr int control_version_text = 1014;

// A needed restart counts as success: the files are in place or scheduled, so the version is
// recorded and not rolled back.
bool restored(result_code result) { return result == result_ok || result == result_restart_needed; }

result_code show_error_in(winenv::window_handle dialog, string_id text, const char* argument) {
  error_box(dialog, text, text_error, winenv::mb_iconerror, argument);
  return result_failed;
}

// Measures first, then formats. "Version %s" with "0102" gives length 12, a buffer of 13 for the
// terminating zero, and 12 characters once that is popped. The table text may use at most one
// placeholder, a %s, as only one argument is passed. An empty or failing format gives an empty
// text.
std::string table_text(string_id id, const std::string& argument) {
  const std::string format = load_text(id);
  const int length = std::snprintf(nullptr, 0, format.c_str(), argument.c_str());
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), argument.c_str());
  text.pop_back();
  return text;
}

// The pointer leads into the version record's component vector, which must not grow or shrink
// while these entries are in use.
struct restored_component {
  ComponentRecord* component;
  std::vector<winenv::pending_move> restart_operations;  // committed by its restore
};

// A negative status selects the before call; zero or more selects the after call and is passed on
// to it. Both calls are logged in the same frame with their result.
int library_call(VersionRecord& record, const char* which, int status, bool window_response) {
  log_timestamped("=== %s start ===", which);
  const int result =
      status < 0 ? call_before(record.library, window_response) : call_after(record.library, status, window_response);
  log_timestamped("=== %s end ===", which);
  log_text("result= %d\r\n\r\n", result);
  return result;
}

// What the unpatch library's after call is told of the version.
enum class version_status : int { restored = 0, before_failed = 1, component_failed = 2 };

// The result goes to the caller and the dialogs, the status to the library's after call.
struct components_outcome {
  result_code result = result_ok;
  version_status status = version_status::restored;
};

// True when every component came back whole.
bool roll_back(UninstallRun& run, std::vector<restored_component>& components) {
  PatchRun& engine = run.engine;
  engine.set_phase(phase_restoring);
  engine.start_progress_phase();
  engine.update_progress("");
  bool whole = true;
  // Runs through all the components even when one fails, so that as much as possible is put back.
  for (restored_component& entry : components) {
    const ComponentRecord& component = *entry.component;
    log_text("\r\nRolling back  Component(%s)   InstallationDir = %s\r\n", component.component_dir.c_str(),
             component.install_dir.c_str());
    // Cancelled before the files are put back; otherwise the next restart would replace them with
    // the uninstalled version's backups again.
    cancel_restart_operations(entry.restart_operations);
    // The engine's count runs on over the whole uninstall, so a component is judged by whether the
    // count moved during its own roll-back, as well as by its result.
    const int failures = engine.restore_failures();
    // The work folder that the restore filled is now the source, and no further backup folder is
    // given.
    const result_code result = apply_component(engine, engine.progress_window, component.temp_path,
                                               component.install_dir, "", restore_mode::roll_back);
    if (restored(result) && engine.restore_failures() == failures) {
      log_text("\r\n SuccessFully rolled Component %s \r\n", component.component_dir.c_str());
    } else {
      log_text("\r\n Error during rolling back  Component = %s \r\n", component.component_dir.c_str());
      whole = false;
    }
  }
  return whole;
}

// Restores the components in order while they succeed.
components_outcome restore_components(UninstallRun& run, const std::string& temp_dir, VersionRecord& record,
                                      std::vector<restored_component>& done) {
  const winenv::window_handle dialog = run.engine.progress_window;
  components_outcome outcome;
  for (ComponentRecord& component : record.components) {
    const std::string temp_path = join_path(temp_dir, component.component_dir);
    if (!winenv::create_directory(temp_path)) {
      outcome.result = show_error_in(dialog, text_error_creating, temp_path.c_str());
      return outcome;
    }
    // Kept in the record because roll_back later reads the component's old files from here.
    component.temp_path = temp_path;
    log_text("\r\n==Applying path for component:PathDirectory = %s \t Installdir = %s\r\n ",
             component.backup_path.c_str(), component.install_dir.c_str());
    // Taken anew for each component, so that the difference afterwards holds this component's
    // operations and not those of the ones before it.
    const restart_snapshot before = snapshot_restart_operations();
    const result_code applied = apply_component(run.engine, dialog, component.backup_path, component.install_dir,
                                                temp_path, restore_mode::backup_and_commit);
    std::vector<winenv::pending_move> added = added_restart_operations(before);
    if (!restored(applied)) {
      // Undone inside the restore; what it committed for the restart goes too.
      cancel_restart_operations(added);
      // The failed component is not added to done: its own restore has already undone it, and
      // roll_back handles only the ones before it.
      return {applied, version_status::component_failed};
    }
    // Once set, this stays: a later component that returns result_ok does not clear the need for a
    // restart.
    if (applied == result_restart_needed) outcome.result = result_restart_needed;
    done.push_back({&component, std::move(added)});
  }
  return outcome;
}

// Takes one version through the before call, its components, the after call and, on failure, the
// roll-back. The work folder holds the replaced files for as long as a roll-back may need them, so
// it is dealt with last.
result_code restore_version(UninstallRun& run, VersionRecord& record) {
  const winenv::window_handle dialog = run.engine.progress_window;
  const bool window_response = run.settings.window_response;
  winenv::user_interface().set_text(dialog, control_version_text,
                                    table_text(text_now_uninstalling_version, record.patch_version));
  winenv::user_interface().pump_messages();
  log_text("Number of components: %d\r\n", static_cast<int>(record.components.size()));
  // Without components neither library function is called and no work folder is made; the version
  // counts as restored.
  if (record.components.empty()) return result_ok;
  const auto temp_dir = create_work_folder(dialog);
  if (!temp_dir) return result_failed;

  components_outcome outcome;
  std::vector<restored_component> done;
  // Errors while restoring come only from roll-backs: of a component inside
  // its restore, or of the version below.
  const int failures_before = run.engine.restore_failures();
  if (!record.before_function.empty()) {
    log_text("\r\n");
    const int before = library_call(record, "Before", -1, window_response);
    if (before != 0) {
      report_library_result(dialog, record.product_ini, before, text_preprocessing_abended);
      // The components are skipped and done stays empty, but the after call still runs and is told
      // 1.
      outcome = {result_before_failed, version_status::before_failed};
    }
  }
  if (outcome.result == result_ok) outcome = restore_components(run, *temp_dir, record, done);
  result_code result = outcome.result;
  if (!record.after_function.empty()) {
    // Called after a failure too, with the status telling how far the version came: 0, 1 or 2.
    const int after = library_call(record, "After", static_cast<int>(outcome.status), window_response);
    // A bad result of the after call matters only when everything before it succeeded. An earlier
    // failure keeps its own result code and is not covered by a second message.
    if (after != 0 && restored(result)) {
      report_library_result(dialog, record.product_ini, after, text_postprocessing_abended);
      result = result_after_failed;
    }
  }
  // The roll-back runs only when the result is a failure. The count is compared as well because
  // roll_back does not see the component that failed inside its own restore: if undoing that one
  // raises the count from 0 to 1, the work folder is kept even though all the earlier components
  // came back whole.
  const bool put_back = restored(result) || (roll_back(run, done) && run.engine.restore_failures() == failures_before);
  if (put_back) {
    run.engine.files().delete_tree(*temp_dir);
  } else {
    // What could not be put back exists nowhere else.
    keep_work_folder(dialog, *temp_dir);
  }
  return result;
}

// Does every check before the first file is touched: registry access, the version records and
// their sequence. Then it restores version by version and stops at the first failure or needed
// restart. The records belong to the caller, which clears them with their libraries.
result_code uninstall_versions(UninstallRun& run, const VersionList& versions, int selected,
                               std::vector<VersionRecord>& records) {
  const winenv::window_handle dialog = run.engine.progress_window;
  const Settings& settings = run.settings;
  // Writes back the version that is already current; this changes nothing but shows early whether
  // the key can be written when a version has been uninstalled.
  if (write_current_version(settings.update_version_key, settings.current_version) != 0) {
    return show_error_in(dialog, text_access_denied_for, settings.update_version_key.c_str());
  }
  if (!history_key_opens(settings.history_key, true)) {
    return show_error_in(dialog, text_access_denied_for, settings.history_key.c_str());
  }
  if (const result_code result = read_version_records(dialog, run.program_dir, versions, selected, records);
      result != result_ok) {
    return result;
  }
  // The records must form a chain from the current version down. With 0102 current, the first
  // record must be for 0102; if its previous version is 0101, the next one must be for 0101. A gap
  // ends the run before anything is restored.
  std::string current = settings.current_version;
  for (const VersionRecord& record : records) {
    if (record.patch_version != current) {
      return show_error_in(dialog, text_version_not_in_sequence, record.previous_version.c_str());
    }
    current = record.previous_version;
  }

  // Read once, so that all versions of one run are recorded with the same date, even past
  // midnight.
  const winenv::local_time date = winenv::get_local_time().value_or(winenv::local_time{});
  result_code result = result_ok;
  int attempted = 0;
  for (VersionRecord& record : records) {
    ++attempted;
    log_text("\r\nUnpatching to version %s\r\n", record.previous_version.c_str());
    result = restore_version(run, record);
    // Stopped whatever the result, before the error box and before the next version's library is
    // used.
    record.library.stop();
    if (!restored(result)) {
      // Also with DelayWrite: a failure must never pass without a word.
      show_error_in(dialog, text_uninstall_error, version_display_name(record.sanitized_key).c_str());
      break;
    }
    // Recorded version by version and only after success, so a later failure leaves the versions
    // already uninstalled correctly recorded.
    record_uninstall(run.engine.files(), run.program_dir, run.settings,
                     {record.key, record.sanitized_key, record.patch_version, record.previous_version}, date);
    // Kept in step with the record just written, as the next version is recorded from these same
    // settings.
    run.settings.current_version = record.previous_version;
    run.last_uninstalled = record.patch_version;
    if (result == result_restart_needed) break;  // older versions wait for the restart
  }

  // The loop goes on only after a success, so more than one attempt means that at least one
  // version was uninstalled. If the second of three fails, attempted is 2: the error box is
  // followed by the message naming the first, and the failure is still returned. With no records
  // no message appears.
  if (attempted > 1 || (attempted == 1 && restored(result))) {
    // A range of 0 to 1 with position 1 shows a full bar, whatever range the engine set last.
    winenv::user_interface().set_progress_range(dialog, control_progress_bar, 0, 1);
    winenv::user_interface().set_progress_position(dialog, control_progress_bar, 1);
    if (result == result_restart_needed) {
      error_box(dialog, text_reboot_needed, text_completed, winenv::mb_ok);
    } else {
      question_box(dialog, text_version_uninstalled, text_completed, winenv::mb_ok, run.last_uninstalled.c_str());
    }
  }
  return result;
}

}  // namespace

result_code unpatch_function(UninstallRun& run, const VersionList& versions, int selected) {
  const winenv::window_handle progress_dialog = run.engine.progress_window;
  winenv::user_interface().pump_messages();
  log_text("\r\n===Executing UnpatchFunction===\r\n");
  // Declared outside the try block so that the handler can still reach the records and release
  // their libraries.
  std::vector<VersionRecord> records;
  try {
    const result_code result = uninstall_versions(run, versions, selected, records);
    records.clear();  // frees the libraries still loaded
    return result;
  } catch (const std::bad_alloc&) {
    // Cleared before the message, so that the box has the freed memory to work with. Only
    // exhausted memory is handled here; other exceptions pass on to the caller.
    records.clear();
    error_box(progress_dialog, text_not_enough_memory, text_error, winenv::mb_iconerror);
    return result_out_of_memory;
  }
}

}  // namespace rvputil
