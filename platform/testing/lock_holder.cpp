/*
 * Keeps a file locked in a child process until that child ends. The constructor packs the path and
 * the text into one role argument and blocks until the child reports that it is ready or its
 * output ends. Both end and wait reap the child through wait_for_exit, which resets child_, so
 * later calls return -1.
 */
#include "lock_holder.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "winenv/file.h"
#include "winenv/lock.h"
#include "winenv/path.h"

namespace winenv::testing {
namespace {

// The role's argument: the path, a line feed, then '-' (content kept) or
// '=' followed by the text to write.
std::string role_argument(const std::string& path, const std::optional<std::string>& text) {
  const std::string windows = path.starts_with('/') ? to_windows_path(path) : path;
  return windows + "\n" + (text ? "=" + *text : std::string("-"));
}

std::string with_own_id(std::string text) {
  const std::string id = std::to_string(::getpid());
  for (auto at = text.find("{pid}"); at != std::string::npos; at = text.find("{pid}", at + id.size())) {
    text.replace(at, 5, id);
  }
  return text;
}

}  // namespace

WINENV_CHILD_ROLE(hold_file_lock) {
  // Only the first line feed separates, so the text may contain more of them.
  const auto line_end = argument.find('\n');
  const std::string path = argument.substr(0, line_end);
  const std::string rest = argument.substr(line_end + 1);
  std::string host;
  if (to_host_path(path, host)) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ignored);
  }
  File file = open_file(path, generic_read | generic_write, share_read | share_write, disposition::open_always);
  if (!file || !lock_file(file, 0, 1, lock_exclusive | lock_fail_immediately)) return 1;
  // The content changes only under the lock, so a holder that cannot get it leaves existing
  // content alone. A lone '=' empties the file.
  if (rest.front() == '=') {
    const std::string text = with_own_id(rest.substr(1));
    std::size_t written = 0;
    if (!set_end_of_file(file) || !write_file(file, text.data(), text.size(), written)) return 1;
  }
  // Reported after the write, so a parent that sees it can rely on the text being in the file.
  std::printf("ready\n");
  std::fflush(stdout);
  // pause returns after a handled signal; the loop keeps the process, and with it the lock, alive.
  for (;;) ::pause();
}

LockHolder::LockHolder(const std::string& path, const std::optional<std::string>& text)
    : child_(start_role("hold_file_lock", role_argument(path, text))) {
  holding_ = wait_until_ready(child_);
}

int LockHolder::end() {
  if (child_.pid <= 0) return -1;
  ::kill(child_.pid, SIGKILL);
  return wait_for_exit(child_);
}

int LockHolder::wait() {
  if (child_.pid <= 0) return -1;
  return wait_for_exit(child_);
}

}  // namespace winenv::testing
