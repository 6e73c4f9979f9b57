// The last-error value and the system's message texts.
//
// Every winenv call that can fail reports failure through its return value
// (false, an invalid handle or a Windows error code, as each header says) and
// leaves the reason in the calling thread's last-error value, in Windows
// numbering. A successful call leaves the value as it was unless its header
// says otherwise, so callers read it only right after a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace winenv {

// The Windows error codes that winenv produces. Callers compare with these.
enum error_code : std::uint32_t {
  error_success = 0,
  error_invalid_function = 1,
  error_file_not_found = 2,
  error_path_not_found = 3,
  error_too_many_open_files = 4,
  error_access_denied = 5,
  error_invalid_handle = 6,
  error_not_enough_memory = 8,
  error_invalid_data = 13,
  error_not_same_device = 17,
  error_no_more_files = 18,
  error_write_protect = 19,
  error_sharing_violation = 32,
  error_lock_violation = 33,
  error_handle_eof = 38,
  error_not_supported = 50,
  error_file_exists = 80,
  error_invalid_parameter = 87,
  error_broken_pipe = 109,
  error_disk_full = 112,
  error_sem_timeout = 121,
  error_insufficient_buffer = 122,
  error_invalid_name = 123,
  error_mod_not_found = 126,
  error_proc_not_found = 127,
  error_negative_seek = 131,
  error_dir_not_empty = 145,
  error_bad_pathname = 161,
  error_busy = 170,
  error_already_exists = 183,
  error_bad_exe_format = 193,
  error_envvar_not_found = 203,
  error_filename_exceed_range = 206,
  error_pipe_busy = 231,
  error_no_data = 232,
  error_pipe_not_connected = 233,
  error_more_data = 234,
  error_wait_timeout = 258,
  error_no_more_items = 259,
  error_directory = 267,
  error_mr_mid_not_found = 317,
  error_pipe_connected = 535,
  error_pipe_listening = 536,
  error_io_pending = 997,
  error_registry_corrupt = 1015,
  error_registry_io_failed = 1016,
  error_key_deleted = 1018,
  error_service_does_not_exist = 1060,
  error_service_exists = 1073,
  error_duplicate_service_name = 1078,
  error_not_all_assigned = 1300,
  error_no_such_privilege = 1313,
  error_timeout = 1460,
  error_resource_type_not_found = 1813,
  error_resource_name_not_found = 1814,
  error_transaction_not_active = 6701,
};

// The calling thread's last-error value.
std::uint32_t last_error();
void set_last_error(std::uint32_t code);

// The Windows code for a POSIX errno value (one table for the whole layer).
std::uint32_t error_from_errno(int errno_value);

// The errno value the C run-time library gives for a Windows code, for
// programs that report a failure in the C library's words (strerror).
int errno_from_error(std::uint32_t code);

// Sets the last-error value from errno (the current one by default) and
// returns the Windows code.
std::uint32_t set_last_error_from_errno(int errno_value);
std::uint32_t set_last_error_from_errno();

// The system's text for a code, as the system formats it: one sentence ending
// in CR LF. No value when the code has no text; the last-error value is then set
// to error_mr_mid_not_found.
std::optional<std::string> format_message(std::uint32_t code);

}  // namespace winenv
