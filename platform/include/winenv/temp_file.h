// Temporary file names: "<folder>\<prefix><hex>.tmp", the prefix cut to three
// characters and the number written as four hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winenv {

// With unique 0 a number is chosen for which no file exists and the file is
// created empty; otherwise the name is only formatted from unique (its low 16
// bits). Returns the number used, 0 on failure (last error set:
// error_path_not_found for a missing folder, error_file_exists when every
// number is taken).
std::uint32_t get_temp_file_name(std::string_view folder, std::string_view prefix, std::uint32_t unique,
                                 std::string& name);

}  // namespace winenv
