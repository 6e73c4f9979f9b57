// Staged copies through the engine's file operations.
#include "staged_copy.h"

#include "file_operations.h"
#include "patch_csv.h"
#include "winenv/error.h"

namespace rvputil {

bool give_copy_times(const std::string& path) {
  FileOperations& operations = file_operations();
  winenv::file_times times;
  return operations.times(path, times) && operations.set_times(path, times.last_write, times.last_write);
}

bool clear_read_only(const std::string& path, std::uint32_t attributes) {
  if (attributes == winenv::invalid_file_attributes || (attributes & winenv::attribute_readonly) == 0) return true;
  return file_operations().set_attributes(path, attributes & attribute_bits("AHS"));
}

void discard_file(const std::string& path) {
  FileOperations& operations = file_operations();
  const std::uint32_t attributes = operations.attributes(path);
  if (attributes == winenv::invalid_file_attributes || (attributes & winenv::attribute_directory) != 0) return;
  const std::uint32_t error = winenv::last_error();
  clear_read_only(path, attributes);
  operations.delete_file(path);
  winenv::set_last_error(error);
}

const char* install_copy(const std::string& source, const std::string& target, std::uint32_t attributes,
                         const char* replace_label) {
  FileOperations& operations = file_operations();
  const std::string staging = target + staging_suffix;
  discard_file(staging);
  const std::uint32_t existing = operations.attributes(target);
  const bool replacing = existing != winenv::invalid_file_attributes && (existing & winenv::attribute_directory) == 0;
  if (!operations.copy(source, staging, false) || (replacing && !operations.copy_security(target, staging)) ||
      !give_copy_times(staging) || !operations.set_attributes(staging, attributes)) {
    discard_file(staging);
    return "CopyFile";
  }
  if (!operations.rename(staging, target)) {
    discard_file(staging);
    return replace_label;
  }
  return nullptr;
}

}  // namespace rvputil
