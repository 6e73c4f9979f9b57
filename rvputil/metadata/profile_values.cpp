/*
 * Wraps the winenv profile and file calls so that callers get an optional or a plain answer
 * instead of sentinel values. Nothing is cached, so every call goes back to winenv.
 */
#include "profile_values.h"

#include <strings.h>

#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/profile.h"

namespace rvputil {

std::optional<std::string> read_bounded(std::string_view file, std::string_view section, std::string_view key,
                                        std::size_t limit) {
  auto value = winenv::read_profile_value(section, key, file);
  // With limit 3, "123" passes and "1234" gives the same empty result as an absent key.
  if (!value || value->empty() || value->size() > limit || value->find('\0') != std::string::npos) return std::nullopt;
  return value;
}

std::string read_text(std::string_view file, std::string_view section, std::string_view key) {
  return winenv::read_profile_value(section, key, file).value_or(std::string());
}

std::optional<int> read_number(std::string_view file, std::string_view section, std::string_view key) {
  const auto value = static_cast<int>(winenv::get_private_profile_int(section, key, missing_number, file));
  if (value == missing_number) return std::nullopt;
  return value;
}

bool is_existing_file(std::string_view path) {
  const std::uint32_t attributes = winenv::get_file_attributes(path);
  return attributes != winenv::invalid_file_attributes && (attributes & winenv::attribute_directory) == 0;
}

bool same_text_nocase(std::string_view a, std::string_view b) {
  // The sizes must match first: comparing only a.size() characters would let "YES" equal
  // "YESTERDAY".
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace rvputil
