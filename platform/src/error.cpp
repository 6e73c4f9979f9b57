// The last-error value and the message texts. The texts are this layer's own
// English wording of what each code means; like the system's, each is one
// sentence ending in CR LF.
#include "winenv/error.h"

#include <array>
#include <utility>

namespace winenv {
namespace {

// Each thread has its own value, starting at error_success, so a failure in one thread cannot
// replace the code another is about to read. That is also why no lock is needed.
thread_local std::uint32_t t_last_error = error_success;

// The text is stored without its line ending, which format_message adds. It points to a string
// literal that lives as long as the program, so an entry owns nothing.
struct message_entry {
  std::uint32_t code;
  const char* text;
};

// The array takes its length from the entries, so a new code needs only a new entry here. Order
// matters only for duplicates: the search stops at the first match. Texts are handed out as they
// stand, so the markers %1 and %2 in one of them reach the caller unfilled.
constexpr std::array messages{
    message_entry{error_success, "The operation completed successfully."},
    message_entry{error_invalid_function, "Incorrect function."},
    message_entry{error_file_not_found, "The system cannot find the file specified."},
    message_entry{error_path_not_found, "The system cannot find the path specified."},
    message_entry{error_too_many_open_files, "The system cannot open the file."},
    message_entry{error_access_denied, "Access is denied."},
    message_entry{error_invalid_handle, "The handle is invalid."},
    message_entry{error_not_enough_memory, "Not enough memory resources are available to process this command."},
    message_entry{error_invalid_data, "The data is invalid."},
    message_entry{error_not_same_device, "The system cannot move the file to a different disk drive."},
    message_entry{error_no_more_files, "There are no more files."},
    message_entry{error_write_protect, "The media is write protected."},
    message_entry{error_sharing_violation,
                  "The process cannot access the file because it is being used by another process."},
    message_entry{error_lock_violation,
                  "The process cannot access the file because another process has locked a portion of the file."},
    message_entry{error_handle_eof, "Reached the end of the file."},
    message_entry{error_not_supported, "The request is not supported."},
    message_entry{error_file_exists, "The file exists."},
    message_entry{error_invalid_parameter, "The parameter is incorrect."},
    message_entry{error_broken_pipe, "The pipe has been ended."},
    message_entry{error_disk_full, "There is not enough space on the disk."},
    message_entry{error_sem_timeout, "The semaphore timeout period has expired."},
    message_entry{error_insufficient_buffer, "The data area passed to a system call is too small."},
    message_entry{error_invalid_name, "The filename, directory name, or volume label syntax is incorrect."},
    message_entry{error_mod_not_found, "The specified module could not be found."},
    message_entry{error_proc_not_found, "The specified procedure could not be found."},
    message_entry{error_negative_seek,
                  "An attempt was made to move the file pointer before the beginning of the file."},
    message_entry{error_dir_not_empty, "The directory is not empty."},
    message_entry{error_bad_pathname, "The specified path is invalid."},
    message_entry{error_busy, "The requested resource is in use."},
    message_entry{error_already_exists, "Cannot create a file when that file already exists."},
    message_entry{error_bad_exe_format, "The file is not a valid application or library for this system."},
    message_entry{error_envvar_not_found, "The system could not find the environment option that was entered."},
    message_entry{error_filename_exceed_range, "The filename or extension is too long."},
    message_entry{error_pipe_busy, "All pipe instances are busy."},
    message_entry{error_no_data, "The pipe is being closed."},
    message_entry{error_pipe_not_connected, "No process is on the other end of the pipe."},
    message_entry{error_more_data, "More data is available."},
    message_entry{error_wait_timeout, "The wait operation timed out."},
    message_entry{error_no_more_items, "No more data is available."},
    message_entry{error_directory, "The directory name is invalid."},
    message_entry{error_mr_mid_not_found,
                  "The system cannot find message text for message number 0x%1 in the message file for %2."},
    message_entry{error_pipe_connected, "There is a process on other end of the pipe."},
    message_entry{error_pipe_listening, "Waiting for a process to open the other end of the pipe."},
    message_entry{error_io_pending, "Overlapped I/O operation is in progress."},
    message_entry{error_registry_corrupt, "The structure of one of the files containing registry data is corrupted."},
    message_entry{error_registry_io_failed, "An I/O operation on the registry data failed."},
    message_entry{error_key_deleted,
                  "Illegal operation attempted on a registry key that has been marked for deletion."},
    message_entry{error_service_does_not_exist, "The specified service does not exist as an installed service."},
    message_entry{error_service_exists, "The specified service already exists."},
    message_entry{error_duplicate_service_name,
                  "The name is already in use as either a service name or a service display name."},
    message_entry{error_not_all_assigned, "Not all privileges or groups referenced are assigned to the caller."},
    message_entry{error_no_such_privilege, "A specified privilege does not exist."},
    message_entry{error_timeout, "This operation returned because the timeout period expired."},
    message_entry{error_resource_type_not_found, "The specified resource type cannot be found in the image file."},
    message_entry{error_resource_name_not_found, "The specified resource name cannot be found in the image file."},
    message_entry{error_transaction_not_active,
                  "The requested operation was made in the context of a transaction that is no longer active."},
};

}  // namespace

// Reading does not clear the value; it stays until something on this thread sets another. Read it
// right after the call that failed, before further calls can replace it.
std::uint32_t last_error() { return t_last_error; }

// Affects the calling thread only. Any number is accepted, even one with no message text, and
// error_success clears an earlier failure.
void set_last_error(std::uint32_t code) { t_last_error = code; }

// Stores the translated code and also returns it, so a caller can report the failure and act on it
// in one step. The errno value comes in as an argument, which lets a caller save it before cleanup
// that might change errno. Zero maps to error_success and so clears the last error.
std::uint32_t set_last_error_from_errno(int errno_value) {
  const std::uint32_t code = error_from_errno(errno_value);
  set_last_error(code);
  return code;
}

// Searches the table from the start and returns a new string; error_access_denied gives "Access is
// denied." followed by CR LF. A successful lookup leaves the last error alone, so the current
// error can be formatted without losing it.
std::optional<std::string> format_message(std::uint32_t code) {
  for (const auto& entry : messages) {
    // The text becomes a std::string first because two character pointers cannot be joined with a
    // plus sign.
    if (entry.code == code) return std::string(entry.text) + "\r\n";
  }
  // This replaces the last error even when the unknown code was itself read from there, so a
  // caller that still needs the number must keep its own copy.
  set_last_error(error_mr_mid_not_found);
  return std::nullopt;
}

}  // namespace winenv
