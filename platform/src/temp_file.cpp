/*
 * Builds temporary file names from a folder, up to three prefix characters and four hex digits,
 * and in the searching case creates the file to reserve its name.
 */
#include "winenv/temp_file.h"

#include <chrono>
#include <cstdio>

#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/process.h"

namespace winenv {
namespace {

std::string format_name(std::string_view folder, std::string_view prefix, std::uint32_t number) {
  std::string name(folder);
  if (!name.empty() && !ends_with_path_separator(name)) name += '\\';
  name.append(prefix.substr(0, 3));
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFFu);
  return name + digits + ".tmp";
}

}  // namespace

std::uint32_t get_temp_file_name(std::string_view folder, std::string_view prefix, std::uint32_t unique,
                                 std::string& name) {
  // A given number is only formatted: no file is created and the folder is not checked. 0x1234A
  // becomes 234A.
  if (unique != 0) {
    name = format_name(folder, prefix, unique);
    return unique & 0xFFFFu;
  }
  if (!directory_exists(folder)) {
    set_last_error(error_path_not_found);
    return 0;
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint32_t number = (static_cast<std::uint32_t>(now) ^ (current_process_id() << 4)) & 0xFFFFu;
  for (std::uint32_t attempt = 0; attempt < 0x10000u; ++attempt, number = (number + 1) & 0xFFFFu) {
    // Zero is the failure result, so it cannot serve as a number.
    if (number == 0) continue;
    const std::string candidate = format_name(folder, prefix, number);
    // create_new makes the test and the reservation one step, so two processes cannot get the same
    // name.
    File file = open_file(candidate, generic_write, share_none, disposition::create_new);
    if (file) {
      name = candidate;
      return number;
    }
    // Only a taken name is worth another try.
    if (last_error() != error_file_exists) return 0;
  }
  set_last_error(error_file_exists);
  return 0;
}

}  // namespace winenv
