// Staged copies through the engine's file operations.
#include "staged_copy.h"

#include "file_operations.h"
#include "patch_csv.h"
#include "winenv/error.h"

namespace rvputil {

bool give_copy_times(FileOperations& operations, const std::string& path) {
  winenv::file_times times;
  return operations.times(path, times) && operations.set_times(path, times.last_write, times.last_write);
}

// The invalid value is tested before the read-only bit because it describes no file; like a file
// that is already writable, it counts as success.
bool clear_read_only(FileOperations& operations, const std::string& path, std::uint32_t attributes) {
  if (attributes == winenv::invalid_file_attributes || (attributes & winenv::attribute_readonly) == 0) return true;
  return operations.set_attributes(path, attributes & attribute_bits("AHS"));
}

void discard_file(FileOperations& operations, const std::string& path) {
  const std::uint32_t attributes = operations.attributes(path);
  if (attributes == winenv::invalid_file_attributes || (attributes & winenv::attribute_directory) != 0) return;
  // Saved here and put back at the end, so neither clearing read-only nor deleting changes the
  // last-error value the caller sees.
  const std::uint32_t error = winenv::last_error();
  clear_read_only(operations, path, attributes);
  operations.delete_file(path);
  winenv::set_last_error(error);
}

const char* install_copy(FileOperations& operations, const std::string& source, const std::string& target,
                         std::uint32_t attributes, const char* replace_label) {
  const std::string staging = target + staging_suffix;
  discard_file(operations, staging);
  const std::uint32_t existing = operations.attributes(target);
  // A new target, or a directory of that name, has no file security to carry over, so
  // copy_security is skipped for it.
  const bool replacing = existing != winenv::invalid_file_attributes && (existing & winenv::attribute_directory) == 0;
  // The chain stops at the first step that fails, and all of them are reported under the one label
  // "CopyFile".
  if (!operations.copy(source, staging, false) || (replacing && !operations.copy_security(target, staging)) ||
      !give_copy_times(operations, staging) || !operations.set_attributes(staging, attributes)) {
    discard_file(operations, staging);
    return "CopyFile";
  }
  // The steps above wrote to the staging file alone, so a failure before this point leaves the old
  // target as it was.
  if (!operations.rename(staging, target)) {
    discard_file(operations, staging);
    return replace_label;
  }
  return nullptr;
}

}  // namespace rvputil
