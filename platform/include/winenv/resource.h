// Resources by id in the user-interface language: string tables now, dialog
// templates with the user interface (user_interface.h).
//
// A program holds its texts in two tables with the same ids, English and
// Japanese, written in UTF-8. The language is the system's choice, never the
// program's: Japanese when the locale (the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty) starts with "ja", English otherwise. Texts
// come back in the active code page (code_page.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace winenv {

inline constexpr std::uint16_t language_english = 0x0409;
inline constexpr std::uint16_t language_japanese = 0x0411;

// The user-interface language, read from the environment at each call.
std::uint16_t user_interface_language();

struct string_resource {
  std::uint32_t id;
  std::string_view text;  // UTF-8
};

struct string_table {
  std::span<const string_resource> english;
  std::span<const string_resource> japanese;
};

// The text of an id in the user-interface language, in the active code page.
// Empty, with error_resource_name_not_found, when the id is not in the table
// (or its text has no form in the code page).
std::string load_string(const string_table& table, std::uint32_t id);

}  // namespace winenv
