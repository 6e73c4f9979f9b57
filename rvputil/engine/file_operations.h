// The file operations of the patch engine and the component restore, behind
// one interface: the system's (winenv) in normal runs, and in tests one that
// fails or stops the process at a chosen call, so that the roll-back can be
// checked after a failure at every step.
//
// Each call returns what the winenv call of the same meaning returns and
// leaves the reason of a failure in the last-error value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "winenv/file_system.h"

namespace rvputil {

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  virtual std::uint32_t attributes(std::string_view path) = 0;  // invalid_file_attributes on failure
  virtual bool set_attributes(std::string_view path, std::uint32_t attributes) = 0;
  virtual bool times(std::string_view path, winenv::file_times& times) = 0;
  virtual bool set_times(std::string_view path, winenv::file_time last_access, winenv::file_time last_write) = 0;
  // Contents, attributes and last-write time; the target is written whole or
  // not at all.
  virtual bool copy(std::string_view source, std::string_view target, bool fail_if_exists) = 0;
  // Gives `target` the owner, group, mode and attributes of `source`: a
  // replacement built beside a file keeps that file's access.
  virtual bool copy_security(std::string_view source, std::string_view target) = 0;
  virtual bool delete_file(std::string_view path) = 0;
  // Renames a file over another (replacing it) in one step.
  virtual bool rename(std::string_view source, std::string_view target) = 0;
  virtual bool create_directory(std::string_view path) = 0;
  virtual bool remove_directory(std::string_view path) = 0;
  // The directory with everything in it (directory_tree.h).
  virtual bool delete_tree(std::string_view path) = 0;
  // Whether the file opens for reading and writing (error_sharing_violation
  // or error_lock_violation when another process holds it). A directory
  // counts when it is not read-only.
  virtual bool open_for_write(std::string_view path) = 0;
  // A new empty file "<folder>\<prefix><hex>.tmp"; 0 on failure.
  virtual std::uint32_t temp_file(std::string_view folder, std::string_view prefix, std::string& name) = 0;
  // Records a replacement (or, with an empty target, a deletion) for the
  // next restart.
  virtual bool schedule_restart_move(std::string_view source, std::string_view target) = 0;
  // The point just before a write that goes through neither of the above
  // (an INI or registry value of the uninstall's bookkeeping): nothing
  // happens here in normal runs; the test double counts it like a call, so
  // that a test can stop the process between any two steps.
  virtual void checkpoint() {}
};

// The system's file operations, which a run uses unless it is given others.
FileOperations& system_file_operations();

}  // namespace rvputil
