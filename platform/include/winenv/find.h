// Listing a folder by pattern: the last name of the pattern may hold '*' (any
// run of characters) and '?' (any one character); "*.*" matches every name.
// Matching is case-sensitive, as file names are. "." and ".." are listed like
// any other name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "winenv/file_system.h"

namespace winenv {

struct find_data {
  std::uint32_t attributes = 0;
  file_times times;
  std::uint64_t size = 0;
  std::string name;
};

// An open listing; closed by its destructor.
class FindHandle {
 public:
  FindHandle();
  ~FindHandle();
  FindHandle(FindHandle&&) noexcept;
  FindHandle& operator=(FindHandle&&) noexcept;
  bool valid() const { return state_ != nullptr; }
  explicit operator bool() const { return valid(); }

  struct state;
  explicit FindHandle(std::unique_ptr<state> s);
  state* get() const { return state_.get(); }

 private:
  std::unique_ptr<state> state_;
};

// True when a name matches a pattern with '*' and '?' as a whole,
// case-sensitively; '?' is one character of the active code page (two bytes
// for a double-byte character).
bool wildcard_match(std::string_view pattern, std::string_view name);

// The first matching entry; an invalid handle with error_file_not_found when
// nothing matches, error_path_not_found when the folder is missing.
FindHandle find_first_file(std::string_view pattern, find_data& data);
// The next matching entry; false with error_no_more_files at the end.
bool find_next_file(FindHandle& handle, find_data& data);

}  // namespace winenv
