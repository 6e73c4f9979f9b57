// The one table that turns POSIX errno values into Windows error codes.
// An errno with no closer Windows meaning becomes error_invalid_parameter, so
// callers always see a code they can act on. Callers that know more than
// errno does (ENOENT for a file versus for its folder) decide before calling.
#include <cerrno>

#include "winenv/error.h"

namespace winenv {

std::uint32_t error_from_errno(int errno_value) {
  switch (errno_value) {
    case 0:
      return error_success;
    case ENOENT:
      return error_file_not_found;
    case ENOTDIR:
      return error_path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
      return error_access_denied;
    case EROFS:
      return error_write_protect;  // its own text: the cause is the medium, not the caller's rights
    case EBADF:
      return error_invalid_handle;
    case ENOMEM:
      return error_not_enough_memory;
    case EMFILE:
    case ENFILE:
      return error_too_many_open_files;
    case EEXIST:
      return error_already_exists;
    case ENOTEMPTY:
      return error_dir_not_empty;
    case EXDEV:
      return error_not_same_device;
    case ENOSPC:
    case EDQUOT:
      return error_disk_full;
    case EPIPE:
      return error_broken_pipe;
    case EAGAIN:
      return error_no_data;
    case ETIMEDOUT:
      return error_sem_timeout;
    case ENAMETOOLONG:
      return error_filename_exceed_range;
    case ENOSYS:
    case EOPNOTSUPP:
    case ENODATA:
      return error_not_supported;
    case EBUSY:
    case ETXTBSY:
      return error_busy;
    case ESRCH:
    case EINVAL:
      return error_invalid_parameter;
    case ECHILD:
      return error_invalid_handle;
    case ENOEXEC:
      return error_bad_exe_format;
    case ECONNREFUSED:
      return error_pipe_busy;
    case ENOTCONN:
      return error_pipe_not_connected;
    case ECONNRESET:
      return error_broken_pipe;
    case ELOOP:
      return error_path_not_found;
    case EIO:
      return error_invalid_function;
    default:
      return error_invalid_parameter;
  }
}

int errno_from_error(std::uint32_t code) {
  switch (code) {
    case error_success:
      return 0;
    case error_file_not_found:
    case error_path_not_found:
    case error_bad_pathname:
    case error_invalid_name:
      return ENOENT;
    case error_access_denied:
    case error_sharing_violation:
    case error_lock_violation:
      return EACCES;
    case error_write_protect:
      return EROFS;
    case error_invalid_handle:
      return EBADF;
    case error_not_enough_memory:
      return ENOMEM;
    case error_too_many_open_files:
      return EMFILE;
    case error_file_exists:
    case error_already_exists:
      return EEXIST;
    case error_dir_not_empty:
      return ENOTEMPTY;
    case error_directory:
      return ENOTDIR;
    case error_not_same_device:
      return EXDEV;
    case error_disk_full:
      return ENOSPC;
    case error_filename_exceed_range:
      return ENAMETOOLONG;
    case error_broken_pipe:
    case error_no_data:
      return EPIPE;
    case error_busy:
      return EBUSY;
    case error_not_supported:
      return EOPNOTSUPP;
    case error_invalid_function:
      return EIO;
    default:
      return EINVAL;
  }
}

std::uint32_t set_last_error_from_errno() { return set_last_error_from_errno(errno); }

}  // namespace winenv
