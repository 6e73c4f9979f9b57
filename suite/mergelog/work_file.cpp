#include "work_file.h"

#include <chrono>
#include <thread>

#include "winenv/file_system.h"
#include "winenv/unique_file.h"

namespace mergelog {

bool work_file::open() {
  if (file_) return true;
  if (!name_.empty()) return false;  // removed already
  file_ = winenv::create_unique_file(output_ + "_temp.", name_);
  return file_.valid();
}

bool work_file::remove() {
  file_.close();
  if (name_.empty()) return true;
  winenv::set_file_attributes(name_, winenv::attribute_normal);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (winenv::delete_file(name_) || !winenv::path_exists(name_)) return true;
  }
  return false;
}

}  // namespace mergelog
