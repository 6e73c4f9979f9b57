// File operations for tests: the system's, except that one chosen call
// fails (with a chosen error) or ends the process on the spot, as a kill
// would. Counted are the calls that change something or check access;
// reading attributes is not counted. A tree is deleted entry by entry, each
// deletion counted, so that a kill can stop it half-way.
#pragma once

#include <cstdint>

#include "file_operations.h"

namespace rvputil::testing {

class FaultyFileOperations final : public FileOperations {
 public:
  enum class fault { fail, kill_before, kill_after };
  // call: the 1-based number of the counted call hit; 0 hits none.
  explicit FaultyFileOperations(int call = 0, fault what = fault::fail, std::uint32_t error = 112 /* disk full */)
      : call_(call), what_(what), error_(error) {}
  int calls() const { return count_; }
  bool hit() const { return hit_; }

  std::uint32_t attributes(std::string_view path) override;
  bool set_attributes(std::string_view path, std::uint32_t attributes) override;
  bool times(std::string_view path, winenv::file_times& times) override;
  bool set_times(std::string_view path, winenv::file_time last_access, winenv::file_time last_write) override;
  bool copy(std::string_view source, std::string_view target, bool fail_if_exists) override;
  bool copy_security(std::string_view source, std::string_view target) override;
  bool delete_file(std::string_view path) override;
  bool rename(std::string_view source, std::string_view target) override;
  bool create_directory(std::string_view path) override;
  bool remove_directory(std::string_view path) override;
  bool delete_tree(std::string_view path) override;
  bool open_for_write(std::string_view path) override;
  std::uint32_t temp_file(std::string_view folder, std::string_view prefix, std::string& name) override;
  bool schedule_restart_move(std::string_view source, std::string_view target) override;
  // Counted; a failure asked for here has no effect.
  void checkpoint() override;

 private:
  // True when this call is to fail (the error is set); ends the process for
  // a kill before the call.
  bool fails();
  // Ends the process after the call when that was asked for.
  template <typename T>
  T done(T result);

  int call_;
  fault what_;
  std::uint32_t error_;
  int count_ = 0;
  bool hit_ = false;
};

}  // namespace rvputil::testing
