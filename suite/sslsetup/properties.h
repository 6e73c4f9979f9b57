// The storage suite's properties files: conf\user.conf (the administrator's
// settings) before conf\init.conf (the shipped defaults). Every line is an
// entry: the key runs from the first character that is not a blank, a tab
// or '=' to the next such character, the value from the next character
// that is not one of them to the end of the line. No comments: a '#' line
// has the key "#".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nuvix {

inline constexpr std::size_t max_entries = 255;

struct property_entry {
  std::string key;
  std::string value;
};

// One file: its entries in line order (none when the file does not exist).
struct properties_file {
  std::vector<property_entry> entries;
};

// Both files, user.conf first.
struct properties {
  properties_file user;
  properties_file init;
};

// Splits a text into lines at LF, dropping a CR before the LF.
std::vector<std::string> getSrcDisplayName(const std::string& text);

// Builds the key table of a text: at most 255 entries; 0, or -1 on memory
// shortage.
int setMap(const std::string& text, std::vector<property_entry>& table);

// The whole text of a file, or no value (a report went to the command log).
std::optional<std::string> GetFileALLRead(const std::string& path, const char* program);

// Loads one file; an absent file (or a folder) gives an empty object. No
// value when an existing file cannot be read.
std::optional<properties_file> nuvixPropertiesIni(const std::string& path, const char* program);

// Loads "<directory>\conf\user.conf" and "<directory>\conf\init.conf"; no
// value after the ZVCS04239-E report.
std::optional<properties> nuvixProperties(const std::string& directory, const char* program);

// The value of a key: user.conf first, then init.conf; the first entry wins.
std::optional<std::string> lookup_property(const properties& loaded, const std::string& key);

}  // namespace nuvix
