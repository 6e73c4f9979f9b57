// Restoring one component: back up, apply module by module, roll back.
#include "component_restore.h"

#include <new>

#include "component_backup.h"
#include "engine.h"
#include "message_box.h"
#include "module_directories.h"
#include "path_join.h"
#include "profile_values.h"
#include "restart_copies.h"
#include "run_log.h"
#include "winenv/file_system.h"

namespace rvputil {
namespace {

// Without a backup (a roll-back) the first module that fails ends the
// application; with one, every module goes back to it.
result_code apply_modules(PatchRun& run, const std::string& component_dir, const std::string& temp_dir,
                          const std::vector<ModuleEntry>& modules, restore_mode mode) {
  const bool backup = mode != restore_mode::roll_back;
  log_text("\r\nPatch Application Process Start\r\n");
  result_code result = result_ok;
  std::size_t attempted = 0;
  for (const ModuleEntry& module : modules) {
    log_text("\r\nApplying patch for module (%s) ModuleDir= %s InstallationDir = %s\r\n", module.name.c_str(),
             component_dir.c_str(), module.install_dir.c_str());
    ++attempted;
    if (apply_patch(run, component_dir, module.install_dir, module.name) == engine_ok) {
      log_text("Patch SuccessFully applied for module %s\r\n", module.name.c_str());
      continue;
    }
    log_text("Error during patch application for module %s\r\n", module.name.c_str());
    result = result_failed;
    // With a backup the loop goes on, and a later success does not reset result. If the second of
    // three modules fails, the third is still applied and then all three are rolled back.
    if (!backup) break;
  }
  if (backup && result != result_ok) {
    run.set_phase(phase_restoring);
    run.start_progress_phase();
    run.update_progress("");
    // Modules that succeeded are included, so the component does not end up half restored. The
    // rows and files come from temp_dir, where take_backup put them.
    for (std::size_t i = 0; i < attempted; ++i) {
      log_text("\r\nRollBack Process Start \r\n");
      // A failed roll-back is logged and the next module is still tried; the result is already a
      // failure.
      if (apply_patch(run, temp_dir, modules[i].install_dir, modules[i].name) != engine_ok)
        log_text("Module could not be completely restored \r\n");
    }
  }
  return result;
}

// Fills temp_dir with PATCH.INI, PATCH.CSV and PATCH_DIR, the same three items restore() requires
// of a component directory, so that apply_patch can work from it. No module has been applied yet,
// so a failure here returns without a roll-back.
result_code take_backup(PatchRun& run, winenv::window_handle owner, const std::string& component_dir,
                        const std::string& temp_dir, const std::vector<ModuleEntry>& modules, queue_end end) {
  const std::string saved_ini = join_path(temp_dir, "PATCH.INI");
  if (!run.files().copy(join_path(component_dir, "PATCH.INI"), saved_ini, false)) {
    error_box(owner, text_cannot_copy, text_error, winenv::mb_iconerror, saved_ini.c_str());
    return result_failed;
  }
  run.set_phase(phase_backing_up);
  run.start_progress_phase();
  if (const result_code built = write_backup_rows(run, owner, join_path(component_dir, "PATCH.CSV"), modules,
                                                  join_path(temp_dir, "PATCH.CSV"));
      built != result_ok) {
    // write_backup_rows reports its own errors, so no second box is shown. save_current_files just
    // logs, which is why its failure gets a box below.
    return built;
  }
  run.finish_delayed_operations(end);
  log_text("\r\n");
  log_timestamped("=== %s start ===", "Backup");
  const result_code saved = save_current_files(run, temp_dir, modules);
  log_timestamped("=== %s end ===", "Backup");
  if (saved != result_ok) {
    error_box(owner, text_backup_extraction_error, text_error, winenv::mb_iconerror);
    return result_failed;
  }
  run.set_phase(phase_uninstalling);
  run.start_progress_phase();
  return result_ok;
}

// Checks the component directory, reads the module list and resolves the install directories
// before anything is changed. Then come the backup, unless this is itself a roll-back, and the
// application. A roll-back makes no use of temp_dir.
result_code restore(PatchRun& run, winenv::window_handle owner, const std::string& component_dir,
                    const std::string& install_dir, const std::string& temp_dir, restore_mode mode) {
  // Only an uninstall's restore keeps the replacements of files in use for
  // the next restart.
  const queue_end end = mode == restore_mode::backup_and_commit ? queue_end::commit : queue_end::discard;
  for (const char* name : {"PATCH.CSV", "PATCH.INI"}) {
    const std::string path = join_path(component_dir, name);
    if (!is_existing_file(path)) {
      error_box(owner, text_not_found, text_error, winenv::mb_iconerror, path.c_str());
      return result_missing;
    }
  }
  if (const std::string data_dir = join_path(component_dir, "PATCH_DIR"); !winenv::directory_exists(data_dir)) {
    error_box(owner, text_not_found, text_error, winenv::mb_iconerror, data_dir.c_str());
    return result_missing;
  }
  PatchIni ini;
  if (const result_code read = read_module_descriptions(owner, join_path(component_dir, "PATCH.INI"), ini); read != 0)
    return read;
  // Stored in the run before the engine is called for the first module.
  run.no_check_module_block = ini.no_check_module_block;
  std::vector<ModuleEntry> modules;
  if (const result_code resolved = resolve_install_directories(owner, install_dir, ini, modules); resolved != 0)
    return resolved;
  // Done in each mode and ahead of the backup, so that the backup describes the directories
  // without these copies.
  for (const ModuleEntry& module : modules) {
    if (!module.install_dir.empty()) remove_stale_restart_copies(run, module.install_dir);
  }
  if (mode != restore_mode::roll_back) {
    if (const result_code taken = take_backup(run, owner, component_dir, temp_dir, modules, end); taken != result_ok)
      return taken;
  }
  // Settles what is queued so far before the update begins; the call after the update does the
  // same for what the modules queued.
  run.finish_delayed_operations(end);
  log_timestamped("=== %s start ===", "Update");
  const result_code applied = apply_modules(run, component_dir, temp_dir, modules, mode);
  log_timestamped("=== %s end ===", "Update");
  run.finish_delayed_operations(end);
  // With the queue discarded there is nothing left for a restart to complete, so the result below
  // cannot ask for one.
  if (end == queue_end::discard) run.clear_restart_needed();
  // A failure takes precedence over a needed restart.
  return applied == result_ok && run.restart_needed() ? result_restart_needed : applied;
}

}  // namespace

result_code apply_component(PatchRun& run, winenv::window_handle owner, std::string_view component_dir,
                            std::string_view install_dir, std::string_view temp_dir, restore_mode mode) {
  try {
    // The views are copied to strings inside the try, so a failed allocation there is reported
    // too.
    return restore(run, owner, std::string(component_dir), std::string(install_dir), std::string(temp_dir), mode);
  } catch (const std::bad_alloc&) {
    error_box(owner, text_not_enough_memory, text_error, winenv::mb_iconerror);
    return result_out_of_memory;
  }
}

}  // namespace rvputil
