// Private profile files on top of the file calls: the file is read whole into
// lines, looked up or edited, and written back through a temporary file.
#include "winenv/profile.h"

#include <cstdlib>
#include <cstring>

#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/process.h"

namespace winenv {
namespace {

struct ini_text {
  std::vector<std::string> lines;  // without line ends
  // Cleared by load only for a non-empty file without any CR LF pair, so a new or empty file is
  // stored with CR LF, and a single pair makes store end every line that way.
  bool crlf = true;                // line end to write
};

// A line as the reader sees it.
struct ini_line {
  // "other" is a blank line or one starting with ';'. Lookups and listings skip these.
  enum kind_t { other, section, entry } kind = other;
  std::string name;   // section or key name, trimmed
  std::string value;  // entry value, trimmed
  // Tells "key" from "key=": both have an empty value, but lookup reports the first as absent and
  // the second as an empty string.
  bool has_value = false;
};

// A carriage return counts as a blank: a stray one at the end of a line is
// what is left of a line end, and a name must read the same whether the file
// is rewritten with CR LF or LF ends.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The views need not end in NUL, so the lengths are compared first and then bound the comparison,
// which ignores case.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Works on the trimmed text, so an indented header or ';' counts too. Whatever is neither blank,
// comment nor header is an entry, even without '='.
ini_line classify(std::string_view raw) {
  ini_line line;
  const std::string_view text = trim(raw);
  if (text.empty() || text.front() == ';') return line;
  if (text.front() == '[') {
    // The last ']' ends the name: "[a]b] x" gives "a]b" and drops the rest. Without a ']'
    // everything after the '[' is the name.
    const auto close = text.rfind(']');
    line.kind = ini_line::section;
    line.name =
        trim(text.substr(1, close == std::string_view::npos || close == 0 ? std::string_view::npos : close - 1));
    return line;
  }
  line.kind = ini_line::entry;
  // The first '=' splits the line, so "a = b=c" gives the name "a" and the value "b=c". Without
  // one, npos makes substr take the whole text as the name.
  const auto equals = text.find('=');
  line.name = trim(text.substr(0, equals));
  if (equals != std::string_view::npos) {
    line.value = trim(text.substr(equals + 1));
    line.has_value = true;
  }
  return line;
}

// A bare name (no folder, no drive) is in the Windows folder. ':' is below
// every second byte of a double-byte character, so a byte search finds it.
std::string profile_path(std::string_view file) {
  if (find_path_separator(file) == std::string_view::npos && file.find(':') == std::string_view::npos) {
    return windows_directory() + "\\" + std::string(file);
  }
  return std::string(file);
}

// Returns false when the file cannot be opened, and leaves the last error as it is then, because
// load_for_edit decides by that code.
bool load(std::string_view file, ini_text& ini) {
  File handle = open_file(profile_path(file), generic_read, share_read, disposition::open_existing);
  if (!handle) return false;
  std::string content;
  char chunk[8192];
  std::size_t got = 0;
  while (read_file(handle, chunk, sizeof chunk, got) && got > 0) content.append(chunk, got);
  ini.crlf = content.empty() || content.find("\r\n") != std::string::npos;
  std::size_t start = 0;
  // A last line without a line end still counts, and a final line end adds no empty line: "a\nb"
  // and "a\nb\n" both load as two lines.
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ini.lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

bool store(std::string_view file, const ini_text& ini) {
  const std::string path = profile_path(file);
  std::string content;
  for (const auto& line : ini.lines) content += line + (ini.crlf ? "\r\n" : "\n");
  // The text goes into a file beside the target, which then replaces it by a move, so a failed
  // write leaves the old file as it was. The process id keeps the temporary files of two processes
  // apart.
  const std::string temp = path + ".~ini" + std::to_string(current_process_id());
  File out = open_file(temp, generic_write, share_none, disposition::create_always);
  if (!out) return false;
  std::size_t written = 0;
  // Flushed and closed before the move, so the target's name is not given to content still waiting
  // to be written.
  const bool ok = write_file(out, content.data(), content.size(), written) && flush_file_buffers(out);
  out.close();
  if (!ok || !move_file(temp, path, move_replace_existing)) {
    // delete_file may set the last error itself, so the code of the step that failed is kept and
    // put back for the caller.
    const std::uint32_t error = last_error();
    delete_file(temp);
    set_last_error(error);
    return false;
  }
  return true;
}

// The line range [header, end) of a section; header is npos when absent.
struct section_range {
  std::size_t header = std::string::npos;
  std::size_t end = 0;
};

// The first section of the name wins, and the next header, whatever its name, ends it. In "[a]",
// "x=1", "[b]" the section "a" has header 0 and end 2. For an absent section, end is still set to
// the line count, so callers must test header first.
section_range find_section(const ini_text& ini, std::string_view name) {
  section_range range;
  for (std::size_t i = 0; i < ini.lines.size(); ++i) {
    const ini_line line = classify(ini.lines[i]);
    if (line.kind != ini_line::section) continue;
    if (range.header != std::string::npos) {
      range.end = i;
      return range;
    }
    if (same_name(line.name, name)) range.header = i;
  }
  range.end = ini.lines.size();
  return range;
}

// Strips one pair of equal quotes; the size test keeps a lone quote from counting as both ends.
// Only lookup does this, so section listings show values with their quotes.
std::string unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Cuts to size - 1 characters and returns the length without the NUL: "hello" with size 4 stores
// "hel" and returns 3. Size 0 must leave first, or size - 1 would wrap around.
std::uint32_t copy_value(std::string_view value, char* buffer, std::uint32_t size) {
  if (size == 0) return 0;
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(value.size(), size - 1));
  // An empty view may have no data at all, which memcpy must not be given.
  if (length > 0) std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return length;
}

// Copies NUL-ended strings plus the final NUL, cutting as the system does.
std::uint32_t copy_list(const std::vector<std::string>& items, char* buffer, std::uint32_t size) {
  if (size == 0) return 0;
  std::string data;
  for (const auto& item : items) data.append(item).push_back('\0');
  // data already holds the NUL of each item, so the extra 1 is for the one that closes the list:
  // "a" and "bc" take 5 bytes, need size 6 and return 5.
  if (data.size() + 1 <= size) {
    std::memcpy(buffer, data.data(), data.size());
    buffer[data.size()] = '\0';
    return static_cast<std::uint32_t>(data.size());
  }
  // Size 1 has room for the closing NUL alone, and size - 2 below would wrap around.
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  // The last two bytes are kept for NULs, so a cut list still ends like a whole one: "a" and "bc"
  // with size 5 become "a", "b" and the closing NUL, and 3 is returned.
  std::memcpy(buffer, data.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

// Entries are rebuilt from their trimmed parts, so "a = 1" is listed as "a=1". An absent section
// gives the same empty list as one without entries.
std::vector<std::string> section_lines(const ini_text& ini, std::string_view section, bool names_only) {
  std::vector<std::string> items;
  const section_range range = find_section(ini, section);
  if (range.header == std::string::npos) return items;
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const ini_line line = classify(ini.lines[i]);
    if (line.kind != ini_line::entry) continue;
    items.push_back(names_only || !line.has_value ? line.name : line.name + "=" + line.value);
  }
  return items;
}

std::vector<std::string> section_names(const ini_text& ini) {
  std::vector<std::string> names;
  for (const auto& raw : ini.lines) {
    const ini_line line = classify(raw);
    if (line.kind == ini_line::section) names.push_back(line.name);
  }
  return names;
}

// The first line with the key decides: if it has no '=', the key counts as absent even when a
// later line gives it a value.
std::optional<std::string> lookup(const ini_text& ini, std::string_view section, std::string_view key) {
  const section_range range = find_section(ini, section);
  if (range.header == std::string::npos) return std::nullopt;
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const ini_line line = classify(ini.lines[i]);
    if (line.kind == ini_line::entry && same_name(line.name, key)) {
      if (!line.has_value) return std::nullopt;
      return unquote(line.value);
    }
  }
  return std::nullopt;
}

// Loads the file for an edit; a missing file is an empty one.
bool load_for_edit(std::string_view file, ini_text& ini) {
  if (load(file, ini)) return true;
  // Any other failure must stop the edit, since store would otherwise replace a file that could
  // not be read with the new text alone.
  return last_error() == error_file_not_found;
}

// A null value deletes the key. Only the first line with the key is changed or removed.
void set_entry(ini_text& ini, std::string_view section, std::string_view key, const char* value) {
  section_range range = find_section(ini, section);
  if (range.header == std::string::npos) {
    if (value == nullptr) return;
    // Sets the new section off with a blank line, unless the file is empty or already ends in one.
    if (!ini.lines.empty() && !trim(ini.lines.back()).empty()) ini.lines.emplace_back();
    ini.lines.push_back("[" + std::string(section) + "]");
    ini.lines.push_back(std::string(key) + "=" + value);
    return;
  }
  // Starting at the header puts the first key of an entryless section right below it. Otherwise a
  // new key follows the last entry, ahead of trailing blanks and comments: in "[a]", "x=1", "",
  // "[b]" it goes in at index 2, and the blank line still parts the sections.
  std::size_t last_entry = range.header;
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const ini_line line = classify(ini.lines[i]);
    if (line.kind != ini_line::entry) continue;
    if (same_name(line.name, key)) {
      if (value == nullptr) {
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        // Keeps the key as the file spells it, not as the caller does; blanks around the old '='
        // are lost.
        ini.lines[i] = line.name + "=" + value;
      }
      return;
    }
    last_entry = i;
  }
  if (value != nullptr) {
    ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(last_entry + 1), std::string(key) + "=" + value);
  }
}

// Takes everything up to the next header, comments and blank lines included.
void remove_section(ini_text& ini, std::string_view section) {
  const section_range range = find_section(ini, section);
  if (range.header == std::string::npos) return;
  ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(range.header),
                  ini.lines.begin() + static_cast<std::ptrdiff_t>(range.end));
}

}  // namespace

std::uint32_t get_private_profile_string(const char* section, const char* key, const char* default_value, char* buffer,
                                         std::uint32_t size, std::string_view file) {
  ini_text ini;
  const bool loaded = load(file, ini);
  // A null section asks for the section names, whatever key is; a null key asks for the key names
  // of the section. A file that cannot be opened gives an empty list.
  if (section == nullptr) return copy_list(loaded ? section_names(ini) : std::vector<std::string>{}, buffer, size);
  if (key == nullptr)
    return copy_list(loaded ? section_lines(ini, section, true) : std::vector<std::string>{}, buffer, size);
  if (loaded) {
    // An empty value that was found is returned as such; the default is for a key that lookup does
    // not find.
    if (const auto value = lookup(ini, section, key)) return copy_value(*value, buffer, size);
  }
  std::string_view fallback = default_value != nullptr ? default_value : "";
  // Trailing spaces of the default are dropped, but not tabs; a default of spaces alone becomes
  // empty.
  const auto last = fallback.find_last_not_of(' ');
  fallback = last == std::string_view::npos ? std::string_view{} : fallback.substr(0, last + 1);
  return copy_value(fallback, buffer, size);
}

std::uint32_t get_private_profile_int(std::string_view section, std::string_view key, int default_value,
                                      std::string_view file) {
  const auto value = read_profile_value(section, key, file);
  if (!value) return static_cast<std::uint32_t>(default_value);
  // A value that is present but does not start with a number gives 0, not the default. "12ab"
  // gives 12, and "-1" comes back as 4294967295.
  return static_cast<std::uint32_t>(std::strtol(value->c_str(), nullptr, 10));
}

std::uint32_t get_private_profile_section(std::string_view section, char* buffer, std::uint32_t size,
                                          std::string_view file) {
  return copy_list(read_profile_section(section, file), buffer, size);
}

std::uint32_t get_private_profile_section_names(char* buffer, std::uint32_t size, std::string_view file) {
  return get_private_profile_string(nullptr, nullptr, nullptr, buffer, size, file);
}

bool write_private_profile_string(const char* section, const char* key, const char* value, std::string_view file) {
  if (section == nullptr) {
    set_last_error(error_invalid_parameter);
    return false;
  }
  ini_text ini;
  if (!load_for_edit(file, ini)) return false;
  // A null key removes the whole section, and value is then ignored.
  if (key == nullptr) {
    remove_section(ini, section);
  } else {
    set_entry(ini, section, key, value);
  }
  return store(file, ini);
}

bool write_private_profile_section(std::string_view section, const char* data, std::string_view file) {
  ini_text ini;
  if (!load_for_edit(file, ini)) return false;
  std::vector<std::string> lines;
  // data is a run of NUL-ended strings closed by an empty one: "a=1", "b=2", "" gives two lines.
  // Null or empty data gives none, which leaves the section with its header but no entries.
  for (const char* line = data; line != nullptr && *line != '\0'; line += std::strlen(line) + 1)
    lines.emplace_back(line);
  const section_range range = find_section(ini, section);
  std::size_t at = range.header;
  if (at == std::string::npos) {
    if (!ini.lines.empty() && !trim(ini.lines.back()).empty()) ini.lines.emplace_back();
    ini.lines.push_back("[" + std::string(section) + "]");
    at = ini.lines.size() - 1;
  } else {
    // Drop the old entries; keep comments and blank lines where they are.
    for (std::size_t i = range.end; i-- > range.header + 1;) {
      // Going backwards, an erase shifts only lines already visited. With header 0 and end 3 the
      // loop visits 2, then 1, and stops short of the header.
      if (classify(ini.lines[i]).kind == ini_line::entry)
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // The erases were all below the header, so its index still holds. The new lines go directly
  // under it, ahead of the comments that were kept, and are inserted as given.
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at + 1), lines.begin(), lines.end());
  return store(file, ini);
}

std::optional<std::string> read_profile_value(std::string_view section, std::string_view key, std::string_view file) {
  ini_text ini;
  // A file that cannot be opened looks to the caller like an absent key.
  if (!load(file, ini)) return std::nullopt;
  return lookup(ini, section, key);
}

std::vector<std::string> read_profile_section(std::string_view section, std::string_view file) {
  ini_text ini;
  if (!load(file, ini)) return {};
  return section_lines(ini, section, false);
}

}  // namespace winenv
