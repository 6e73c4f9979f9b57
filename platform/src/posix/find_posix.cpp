// Folder listings by pattern.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "file_common.h"
#include "winenv/code_page.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/find.h"
#include "winenv/path.h"

namespace winenv {

// Owns the open folder stream, so a search ends and its descriptor is released when the FindHandle
// goes, including on the failing returns of find_first_file.
struct FindHandle::state {
  DIR* dir = nullptr;
  std::string folder;   // host folder, with a trailing '/'
  std::string pattern;  // the last name of the pattern
  ~state() {
    if (dir != nullptr) ::closedir(dir);
  }
};

// These are defined here because deleting through the unique_ptr needs the complete state type.
FindHandle::FindHandle() = default;
FindHandle::~FindHandle() = default;
FindHandle::FindHandle(FindHandle&&) noexcept = default;
FindHandle& FindHandle::operator=(FindHandle&&) noexcept = default;
FindHandle::FindHandle(std::unique_ptr<state> s) : state_(std::move(s)) {}

namespace {

bool fill(const FindHandle::state& s, const char* name, find_data& data) {
  const std::string host = s.folder + name;
  struct stat st {};
  // The fallback to lstat keeps dangling links in the listing. If both fail, for instance because
  // the entry was just removed, next_match moves on to the next one.
  if (::stat(host.c_str(), &st) != 0 && ::lstat(host.c_str(), &st) != 0) return false;
  const bool is_directory = S_ISDIR(st.st_mode);
  data.name = name;
  data.size = is_directory ? 0 : static_cast<std::uint64_t>(st.st_size);
  data.attributes = posix::stored_attributes(host, is_directory);
  if (is_directory) data.attributes |= attribute_directory;
  if (posix::is_read_only(st)) data.attributes |= attribute_readonly;
  struct stat link {};
  if (::lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) data.attributes |= attribute_reparse_point;
  if (data.attributes == 0) data.attributes = attribute_normal;
  data.times.last_access = file_time_from_unix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  data.times.last_write = file_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // struct stat has no birth time, so the time of the last status change is reported.
  data.times.creation = file_time_from_unix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  return true;
}

// Names come in the order readdir gives them, unsorted, and "." and ".." are not filtered out. A
// false result covers both the end of the folder and a read error.
bool next_match(FindHandle::state& s, find_data& data) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(s.dir);
    if (entry == nullptr) return false;
    if (wildcard_match(s.pattern, entry->d_name) && fill(s, entry->d_name, data)) return true;
  }
}

}  // namespace

// Steps by characters of the code page: '?' takes a whole double-byte
// character, and a '*' that gives back part of a name gives back whole
// characters, so no literal is ever matched against the second half of one.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Remembers only the latest '*' and where in the name to resume; earlier ones never need another
  // try.
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    const std::size_t length = character_length(name, n);
    const std::size_t pattern_length = p < pattern.size() ? character_length(pattern, p) : 0;
    // Literals are compared byte for byte, so case matters.
    if (p < pattern.size() && (pattern[p] == '?' || pattern.substr(p, pattern_length) == name.substr(n, length))) {
      p += pattern[p] == '?' ? 1 : pattern_length;
      n += length;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // The '*' takes one more character and matching restarts behind it. With "*b" on "ab", 'b'
      // fails on 'a', resume moves to 1, and 'b' then matches.
      p = star + 1;
      resume += character_length(name, resume);
      n = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only trailing '*' may be left over, so "a*" matches "a" but "a?" does not.
  return p == pattern.size();
}

FindHandle find_first_file(std::string_view pattern, find_data& data) {
  std::string host;
  if (!posix::host_path(pattern, host)) return {};
  auto s = std::make_unique<FindHandle::state>();
  const auto slash = host.find_last_of('/');
  s->folder = host.substr(0, slash + 1);
  s->pattern = host.substr(slash + 1);
  // On Windows "*.*" means every name, but wildcard_match would insist on a dot.
  if (s->pattern == "*.*") s->pattern = "*";
  if (s->pattern.empty()) {
    set_last_error(error_file_not_found);
    return {};
  }
  s->dir = ::opendir(s->folder.c_str());
  if (s->dir == nullptr) {
    // ENOTDIR counts as a missing path too: a file stands where the folder should be.
    set_last_error(errno == ENOENT || errno == ENOTDIR ? error_path_not_found : error_from_errno(errno));
    return {};
  }
  if (!next_match(*s, data)) {
    set_last_error(error_file_not_found);
    return {};
  }
  return FindHandle(std::move(s));
}

bool find_next_file(FindHandle& handle, find_data& data) {
  if (!handle.valid()) {
    set_last_error(error_invalid_handle);
    return false;
  }
  if (!next_match(*handle.get(), data)) {
    // A different code from find_first_file's error_file_not_found, so callers can tell a finished
    // listing from one that matched nothing.
    set_last_error(error_no_more_files);
    return false;
  }
  return true;
}

}  // namespace winenv
