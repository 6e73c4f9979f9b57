// The program's string table: every text shown to the user, by id, in
// English and Japanese. The user-interface language picks the table
// (winenv/resource.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "winenv/resource.h"

namespace rvputil {

enum string_id : std::uint32_t {
  text_completed = 0,
  text_error = 1,
  text_confirmation = 2,
  text_file_path_invalid = 4,
  text_preprocessing_abended = 5,
  text_postprocessing_abended = 6,
  text_error_creating = 7,
  text_not_present = 8,
  text_not_valid = 9,
  text_not_enough_memory = 10,
  text_installation_directory_not_found = 11,
  text_not_found = 12,
  text_cannot_copy = 13,
  text_error_loading = 14,
  text_acquisition_failed = 15,
  text_version_not_in_sequence = 16,
  text_error_reading = 17,
  text_need_administrator = 18,
  text_nothing_to_uninstall = 19,
  text_nothing_to_delete = 20,
  text_access_denied_for = 21,
  text_error_deleting = 22,
  text_patch_csv_invalid = 23,
  text_patch_application_error = 24,
  text_no_version_selected = 25,
  text_uninstall_error = 26,
  text_version_uninstalled = 27,
  text_backup_extraction_error = 28,
  text_explain_history = 29,
  text_explain_uninstall = 30,
  text_explain_delete = 31,
  text_now_uninstalling_version = 32,
  text_column_version = 33,
  text_column_size = 34,
  text_applying_patch = 35,  // in the table, not shown by the program
  text_phase_restoring = 36,
  text_phase_backing_up = 37,
  text_backup_not_deleted = 38,
  text_phase_uninstalling = 39,
  text_confirm_delete = 40,
  text_confirm_uninstall = 41,
  text_reboot_needed = 42,
  // Beyond the original table.
  text_section_too_long = 43,
  text_work_folder_kept = 44,
};

// Every id the program uses.
std::span<const string_id> all_string_ids();

const winenv::string_table& string_table();

// The text of an id; empty when the table lacks it.
std::string load_text(string_id id);

}  // namespace rvputil
