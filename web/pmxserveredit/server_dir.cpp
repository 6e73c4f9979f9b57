/*
 * Lists a directory through the platform's find calls, one entry ahead of the caller. Opening
 * already fetches the first entry, so the listing stores it, and each read hands out the stored
 * entry and fetches the one after it. The caller owns the listing until it closes it.
 */
#include "server_dir.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "winenv/error.h"
#include "winenv/find.h"

struct pmx_dir {
  winenv::FindHandle handle;
  winenv::find_data next;  // the entry readdir returns next
  bool has_next = false;
  long count = 0;
  pmx_dirent entry{};
};

extern "C" {

__attribute__((visibility("default"))) pmx_dir* pmx_opendir(const char* directory) {
  if (directory == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::string pattern(directory);
  if (!pattern.empty() && (pattern.back() == '/' || pattern.back() == '\\')) pattern.pop_back();
  pattern += "/*";
  auto* listing = new (std::nothrow) pmx_dir;
  if (listing == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  listing->handle = winenv::find_first_file(pattern, listing->next);
  if (listing->handle) {
    listing->has_next = true;
    return listing;
  }
  const std::uint32_t code = winenv::last_error();
  // Finding nothing is no failure: has_next stays false, so the first read returns null.
  if (code == winenv::error_file_not_found || code == winenv::error_no_more_files) return listing;  // empty
  // The code was fetched before this delete, and errno is set after it, so the cleanup cannot
  // disturb either.
  delete listing;
  errno = winenv::errno_from_error(code);
  return nullptr;
}

__attribute__((visibility("default"))) pmx_dirent* pmx_readdir(pmx_dir* listing) {
  if (listing == nullptr) {
    errno = EBADF;
    return nullptr;
  }
  while (listing->has_next) {
    // The name is taken out first because the next find call overwrites the stored entry.
    const std::string name = std::move(listing->next.name);
    listing->has_next = winenv::find_next_file(listing->handle, listing->next);
    // 255 bytes and the NUL just fit the 256; a longer name is passed over without using up a
    // running number.
    if (name.size() >= sizeof listing->entry.d_name) continue;
    listing->entry.d_ino = ++listing->count;
    listing->entry.d_namlen = static_cast<unsigned short>(name.size());
    std::memcpy(listing->entry.d_name, name.c_str(), name.size() + 1);
    return &listing->entry;
  }
  return nullptr;
}

__attribute__((visibility("default"))) int pmx_closedir(pmx_dir* listing) {
  if (listing == nullptr) {
    errno = EBADF;
    return -1;
  }
  // This also ends the life of the entry last returned by pmx_readdir, which lies inside the
  // listing.
  delete listing;
  return 0;
}
}
