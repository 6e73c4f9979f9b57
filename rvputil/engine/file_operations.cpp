// The system's file operations, straight onto winenv.
#include "file_operations.h"

#include "directory_tree.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/temp_file.h"

namespace rvputil {
namespace {

// Carries out the engine's file steps by passing them to winenv, or for a whole tree to
// delete_directory_tree, and fills in the flags that callers of the interface don't choose. The
// class holds no data, so the one object that system_file_operations hands out can serve several
// runs. Results go back as the calls give them. The read-only directory in open_for_write is a
// failure found here without a failing call, so that path sets the last error itself.
class SystemFileOperations final : public FileOperations {
 public:
  std::uint32_t attributes(std::string_view path) override { return winenv::get_file_attributes(path); }
  bool set_attributes(std::string_view path, std::uint32_t attributes) override {
    // Zero means that no attribute bit is set, a state Windows writes as the normal attribute, so
    // 0 becomes attribute_normal and other values pass unchanged.
    return winenv::set_file_attributes(path, attributes == 0 ? winenv::attribute_normal : attributes);
  }
  bool times(std::string_view path, winenv::file_times& times) override { return winenv::get_file_times(path, times); }
  bool set_times(std::string_view path, winenv::file_time last_access, winenv::file_time last_write) override {
    return winenv::set_file_times(path, &last_access, &last_write);
  }
  bool copy(std::string_view source, std::string_view target, bool fail_if_exists) override {
    return winenv::copy_file(source, target, fail_if_exists);
  }
  bool copy_security(std::string_view source, std::string_view target) override {
    return winenv::copy_file_security(source, target);
  }
  bool delete_file(std::string_view path) override { return winenv::delete_file(path); }
  bool rename(std::string_view source, std::string_view target) override {
    return winenv::move_file(source, target, winenv::move_replace_existing | winenv::move_write_through);
  }
  bool create_directory(std::string_view path) override { return winenv::create_directory(path); }
  bool remove_directory(std::string_view path) override { return winenv::remove_directory(path); }
  bool delete_tree(std::string_view path) override { return delete_directory_tree(path); }
  bool open_for_write(std::string_view path) override {
    const std::uint32_t attributes = winenv::get_file_attributes(path);
    if (attributes == winenv::invalid_file_attributes) return false;
    if ((attributes & winenv::attribute_directory) != 0) {
      if ((attributes & winenv::attribute_readonly) == 0) return true;
      winenv::set_last_error(winenv::error_access_denied);
      return false;
    }
    // Sharing for reading only makes the open fail while another process has the file open for
    // writing. The handle is just a probe and is not kept.
    return winenv::open_file(path, winenv::generic_read | winenv::generic_write, winenv::share_read,
                             winenv::disposition::open_existing)
        .valid();
  }
  std::uint32_t temp_file(std::string_view folder, std::string_view prefix, std::string& name) override {
    return winenv::get_temp_file_name(folder, prefix, 0, name);
  }
  bool schedule_restart_move(std::string_view source, std::string_view target) override {
    // An empty target asks for a deletion, so there is nothing to replace and the delay flag goes
    // alone.
    const std::uint32_t flags = winenv::move_delay_until_reboot | (target.empty() ? 0u : winenv::move_replace_existing);
    return winenv::move_file(source, target, flags);
  }
};

}  // namespace

FileOperations& system_file_operations() {
  static SystemFileOperations operations;
  return operations;
}

}  // namespace rvputil
