#include "conf_lock.h"

#include <thread>

#include "web_support.h"
#include "winenv/error.h"
#include "winenv/lock.h"

namespace web {
namespace {

constexpr std::chrono::milliseconds poll_interval{20};

// Opens the lock file (created on first use) and tries the lock once:
// success, or the code that says why not. A held lock shows either as the
// lock violation or, on opening for writing, as the file being in use.
std::uint32_t try_lock(const std::string& path, winenv::File& file) {
  file = winenv::open_file(path, winenv::generic_read | winenv::generic_write, winenv::share_read | winenv::share_write,
                           winenv::disposition::open_always);
  if (!file) return winenv::last_error();
  if (winenv::lock_file(file, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately)) {
    return winenv::error_success;
  }
  const std::uint32_t code = winenv::last_error();
  file.close();
  return code;
}

bool held_by_another(std::uint32_t code) {
  return code == winenv::error_lock_violation || code == winenv::error_sharing_violation;
}

}  // namespace

bool configuration_lock::acquire(const std::string& configuration_path, std::chrono::milliseconds wait,
                                 file_failure& failure) {
  path_ = configuration_path + ".lock";
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const std::uint32_t code = try_lock(path_, file_);
    if (code == winenv::error_success) return true;
    if (!held_by_another(code)) {
      failure = {"open", "fopen", c_error_text(code)};
      return false;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      winenv::set_last_error(winenv::error_lock_violation);
      failure = {"lock", "LockFileEx", system_message_text()};
      return false;
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

}  // namespace web
