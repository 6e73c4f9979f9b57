// Values of the patch INI files, read through the profile functions with
// the limits the files allow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rvputil {

// The number the integer reads fall back to: a key that reads as this
// number counts as missing.
inline constexpr int missing_number = 50000;

// A value of 1 to limit characters; no value when it is missing, empty,
// longer than limit or holds a NUL byte.
std::optional<std::string> read_bounded(std::string_view file, std::string_view section, std::string_view key,
                                        std::size_t limit);

// Any value, as read (empty when missing).
std::string read_text(std::string_view file, std::string_view section, std::string_view key);

// The leading decimal number of a value; no value when missing (or 50000).
std::optional<int> read_number(std::string_view file, std::string_view section, std::string_view key);

// True when the path names an existing file (not a directory).
bool is_existing_file(std::string_view path);

// Text compared without regard to case.
bool same_text_nocase(std::string_view a, std::string_view b);

}  // namespace rvputil
