// The INI profile functions on any file: lists and values fit the buffer
// the way the system cuts them (NUL-ended, lists double-NUL-ended), and a
// write of a plain key reads back while every other section keeps its
// values.
//
// Input: the file, a line "====", then section, key and value lines, and a
// last line whose first byte sizes the read buffer.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "winenv/profile.h"

namespace {

constexpr const char* file = "C:\\fuzz.ini";

bool plain(const std::string& name, const char* forbidden) {
  if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') {
    return false;
  }
  if (name.front() == ';' || name.front() == '[' || name.front() == '"' || name.front() == '\'') return false;
  return std::none_of(name.begin(), name.end(), [&](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view(forbidden).find(c) != std::string_view::npos;
  });
}

void check_list(std::uint32_t size) {
  std::vector<char> buffer(size + 1, 'x');
  const std::uint32_t got = winenv::get_private_profile_string(nullptr, nullptr, "", buffer.data(), size, file);
  if (size < 2) return;
  fuzz::require(got <= size - 1, "a list fits its buffer");
  // The count leaves out the list's final NUL; a cut list ends in two more.
  fuzz::require(buffer[got] == '\0', "a list ends in a NUL");
  fuzz::require(got == 0 || buffer[got - 1] == '\0' || (got == size - 2 && buffer[got + 1] == '\0'),
                "a list ends in two NULs");
  fuzz::require(buffer[size] == 'x', "nothing is written past the buffer");
}

// Every section's values, to compare before and after a write.
std::vector<std::pair<std::string, std::vector<std::string>>> snapshot(const std::string& skip) {
  std::vector<std::pair<std::string, std::vector<std::string>>> all;
  std::vector<char> names(65536);
  const std::uint32_t got =
      winenv::get_private_profile_section_names(names.data(), static_cast<std::uint32_t>(names.size()), file);
  for (std::size_t at = 0; at < got && names[at] != '\0';) {
    const std::string section(names.data() + at);
    at += section.size() + 1;
    if (section.size() == skip.size() && std::equal(section.begin(), section.end(), skip.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      continue;
    }
    all.emplace_back(section, winenv::read_profile_section(section, file));
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), "\n====\n");
  fuzz::write_host_file(fuzz::machine() + "/drive_c/fuzz.ini", parts[0]);
  if (parts.size() < 2) return 0;
  const auto lines = fuzz::split(parts[1], "\n");
  if (lines.size() < 4) return 0;
  const std::string section(lines[0]);
  const std::string key(lines[1]);
  const std::string value(lines[2]);
  check_list(lines[3].empty() ? 0 : static_cast<unsigned char>(lines[3][0]));

  std::vector<char> buffer(64);
  const std::uint32_t got = winenv::get_private_profile_string(section.c_str(), key.c_str(), "default", buffer.data(),
                                                               static_cast<std::uint32_t>(buffer.size()), file);
  fuzz::require(got <= buffer.size() - 1 && buffer[got] == '\0', "a value fits its buffer");

  if (!plain(section, "]") || !plain(key, "=") || !plain(value, "\"'")) return 0;
  const auto before = snapshot(section);
  fuzz::require(winenv::write_private_profile_string(section.c_str(), key.c_str(), value.c_str(), file),
                "writing a plain key succeeds");
  fuzz::require(winenv::read_profile_value(section, key, file) == value, "the written value reads back");
  fuzz::require(snapshot(section) == before, "the other sections keep their values");
  return 0;
}
