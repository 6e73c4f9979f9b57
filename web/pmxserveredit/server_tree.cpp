/*
 * Deletes a directory tree depth first. remove_tree sorts out what a path is: a real directory
 * goes to remove_contents, which calls remove_tree again for each entry, and anything else present
 * is deleted as a single entry. A directory is removed only after its contents went without
 * failure. Results travel up the recursion, and only running out of memory stops it early.
 */
#include "server_tree.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "server_common.h"
#include "server_dir.h"
#include "web_support.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"

namespace web {
namespace {

constexpr int attempts = 3;
constexpr auto pause_between = std::chrono::milliseconds(100);

bool is_directory(const std::string& path) {
  // Asked first because a link to a directory can carry the directory attribute too, and the walk
  // would then enter its target.
  if (winenv::is_symbolic_link(path)) return false;
  const std::uint32_t attributes = winenv::get_file_attributes(path);
  return attributes != winenv::invalid_file_attributes && (attributes & winenv::attribute_directory) != 0;
}

bool is_present(const std::string& path) {
  // The link test keeps a dangling link present even if its attributes cannot be read.
  return winenv::is_symbolic_link(path) || winenv::get_file_attributes(path) != winenv::invalid_file_attributes;
}

int delete_entry(const std::string& path) {
  if (winenv::delete_file(path)) return server_ok;
  report_cannot_code("delete", path, "unlink", winenv::last_error());
  return server_file_failed;
}

int remove_contents(const std::string& directory) {
  pmx_dir* listing = pmx_opendir(directory.c_str());
  if (listing == nullptr) {
    report_cannot("open", directory, "opendir", std::strerror(errno));
    return errno == ENOMEM ? server_out_of_memory : server_file_failed;
  }
  int result = server_ok;
  while (pmx_dirent* entry = pmx_readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    int step = server_ok;
    try {
      const bool has_slash = !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
      step = remove_tree(directory + (has_slash ? "" : "/") + entry->d_name);
    } catch (const std::bad_alloc&) {
      report_malloc_failed();
      step = server_out_of_memory;
    }
    if (step == server_out_of_memory) {
      pmx_closedir(listing);
      return server_out_of_memory;
    }
    if (result == server_ok) result = step;
  }
  // Closed before the caller removes this directory, since an open handle could hold the removal
  // up.
  if (pmx_closedir(listing) != 0) {
    report_cannot("close", directory, "closedir", std::strerror(errno));
    if (result == server_ok) result = server_file_failed;
  }
  return result;
}

}  // namespace

int remove_directory_itself(const std::string& path) {
  if (!is_directory(path)) return server_ok;
  for (int attempt = 1;; ++attempt) {
    if (winenv::remove_directory(path)) return server_ok;
    // A deleted entry can linger until its last handle closes, so only this error is worth waiting
    // for.
    if (winenv::last_error() != winenv::error_dir_not_empty || attempt == attempts) break;
    std::this_thread::sleep_for(pause_between);
  }
  report_cannot("delete", path, "RemoveDirectory", system_message_text());
  return server_file_failed;
}

int remove_tree(const std::string& path) {
  if (is_directory(path)) {
    const int contents = remove_contents(path);
    // After a failure inside, the directory cannot be empty, so trying it would only add pauses
    // and a second message.
    return contents == server_ok ? remove_directory_itself(path) : contents;
  }
  return is_present(path) ? delete_entry(path) : server_ok;
}

}  // namespace web
