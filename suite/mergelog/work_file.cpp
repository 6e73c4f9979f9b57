#include "work_file.h"

#include <chrono>
#include <thread>

#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/unique_file.h"

namespace mergelog {
namespace {

std::string stem_of(const std::string& output) { return output + "_temp."; }

// An existing output that is no file, or a link to one: a device, a FIFO,
// a socket, a folder. Moving the output over it would put a file in the
// place of the null device or a terminal's link (as root even in /dev).
bool names_no_file(const std::string& output) {
  const std::uint32_t attributes = winenv::get_file_attributes(output);
  return attributes != winenv::invalid_file_attributes &&
         (attributes & (winenv::attribute_device | winenv::attribute_directory)) != 0;
}

}  // namespace

bool work_file::open() {
  if (file_) return true;
  if (finished_) return false;
  if (kind_ == use::output && names_no_file(output_)) {
    finished_ = true;
    winenv::set_last_error(winenv::error_access_denied);
    return false;
  }
  replaces_ = kind_ == use::output && winenv::path_exists(output_);
  file_ = winenv::create_held_file(
      stem_of(output_), name_,
      kind_ == use::records ? winenv::unique_file_access::owner_only : winenv::unique_file_access::as_new_file);
  return file_.valid();
}

bool work_file::replace(const std::string& target) {
  if (!file_) return false;
  if (winenv::path_exists(target) && !winenv::copy_file_security(target, name_)) {
    const std::uint32_t error = winenv::last_error();
    remove();
    winenv::set_last_error(error);
    return false;
  }
  // A held file cannot be moved. Let go, it could be taken for a killed
  // run's by another run for the same output at this instant: the move then
  // fails and so does this run, the old output untouched.
  file_.close();
  if (!winenv::move_file(name_, target, winenv::move_replace_existing)) {
    const std::uint32_t error = winenv::last_error();
    remove();
    winenv::set_last_error(error);
    return false;
  }
  name_.clear();
  finished_ = true;
  return true;
}

bool work_file::remove() {
  file_.close();
  finished_ = true;
  if (name_.empty()) return true;
  winenv::set_file_attributes(name_, winenv::attribute_normal);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (winenv::delete_file(name_) || !winenv::path_exists(name_)) {
      name_.clear();
      return true;
    }
  }
  return false;
}

void remove_abandoned(const std::string& output) { winenv::remove_abandoned_files(stem_of(output)); }

}  // namespace mergelog
