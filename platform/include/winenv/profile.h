// Private profile (INI) files.
//
// Sections "[name]" hold "key=value" lines. Section and key names match
// without regard to case; names and values are read with the blanks around
// them removed, and a value enclosed in a pair of double or single quotes is
// read without them. Lines whose first non-blank character is ';' are
// comments. A file name without any folder lives in the Windows folder.
// Writes keep every other line of the file as it was and replace the file in
// one rename.
//
// The buffer calls follow the system's conventions: lists are names ended by
// NUL each, with one more NUL at the end; a value or list that does not fit
// is cut (a value to size - 1 characters, returning size - 1; a list to
// size - 2 bytes plus two NULs, returning size - 2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winenv {

// The value of section/key, or default_value (trailing blanks removed) when
// absent. A null section lists the section names, a null key the section's
// key names. Returns the number of characters copied, without the final NUL.
// A missing file gives the default, with error_file_not_found.
std::uint32_t get_private_profile_string(const char* section, const char* key, const char* default_value, char* buffer,
                                         std::uint32_t size, std::string_view file);

// The leading decimal number of the value (0 when it has none), or
// default_value when the key is absent.
std::uint32_t get_private_profile_int(std::string_view section, std::string_view key, int default_value,
                                      std::string_view file);

// The section's lines, "key=value" each, in file order.
std::uint32_t get_private_profile_section(std::string_view section, char* buffer, std::uint32_t size,
                                          std::string_view file);

std::uint32_t get_private_profile_section_names(char* buffer, std::uint32_t size, std::string_view file);

// Sets section/key to value, creating the file, section and key as needed. A
// null value deletes the key, a null key the whole section.
bool write_private_profile_string(const char* section, const char* key, const char* value, std::string_view file);

// Replaces the lines of a section by the NUL-separated "key=value" lines of
// data (ended by an empty string).
bool write_private_profile_section(std::string_view section, const char* data, std::string_view file);

// Conveniences over the calls above.
std::optional<std::string> read_profile_value(std::string_view section, std::string_view key, std::string_view file);
std::vector<std::string> read_profile_section(std::string_view section, std::string_view file);

}  // namespace winenv
