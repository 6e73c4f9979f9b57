/*
 * Loads the two settings files and answers key lookups from them. nuvixProperties reads user.conf
 * and then init.conf through nuvixPropertiesIni, which takes the text from GetFileALLRead and
 * hands it to setMap for splitting into entries. An absent file yields an empty table, while one
 * that exists but cannot be read makes the whole load fail. Nothing is cached here, so a lookup
 * sees just the object it is given.
 */
#include "properties.h"

#include <chrono>
#include <thread>

#include "command_log.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"

namespace nuvix {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '='; }

void report_internal(const char* program, const char* use, const char* note) {
  const std::string text =
      "An error occurred in an internal function. (call function = GetFileALLRead, use function = " + std::string(use) +
      ", note = " + note + ", error code = " + std::to_string(winenv::last_error()) + ")";
  NuvixwebsvLog_PutMsg(10, program, "ZVCS04252-E", "ER  ", text.c_str());
}

}  // namespace

std::vector<std::string> getSrcDisplayName(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A CR goes only when an LF follows: "a\r\n" gives "a", but a last line "a\r" without an LF
    // keeps its CR.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // After a last line without an LF this is size + 1, which ends the loop as well.
    start = end + 1;
  }
  return lines;
}

int setMap(const std::string& text, std::vector<property_entry>& table) {
  table.clear();
  for (const std::string& line : getSrcDisplayName(text)) {
    // Later lines are dropped without an error. Empty lines count towards the limit too, since
    // each makes an entry.
    if (table.size() == max_entries) break;
    std::size_t at = 0;
    while (at < line.size() && is_separator(line[at])) ++at;
    const std::size_t key_start = at;
    while (at < line.size() && !is_separator(line[at])) ++at;
    property_entry entry{line.substr(key_start, at - key_start), {}};
    while (at < line.size() && is_separator(line[at])) ++at;
    entry.value = line.substr(at);
    table.push_back(std::move(entry));
  }
  return 0;
}

std::optional<std::string> GetFileALLRead(const std::string& path, const char* program) {
  winenv::File file;
  // Any failure to open is retried: 20 attempts with 19 pauses of 20 ms, so about 380 ms pass
  // before the report.
  for (int attempt = 0; attempt < 20 && !file; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    file = winenv::open_file(path, winenv::generic_read, winenv::share_read, winenv::disposition::open_existing);
  }
  if (!file) {
    report_internal(program, "nuvixReadFileOpen", "1");
    return std::nullopt;
  }
  std::uint64_t size = 0;
  if (!winenv::get_file_size(file, size)) {
    report_internal(program, "GetFileSize", "2");
    return std::nullopt;
  }
  std::string text(size, '\0');
  std::size_t got = 0;
  if (size > 0 && (!winenv::read_file(file, text.data(), text.size(), got) || got != size)) {
    report_internal(program, "ReadFile", "3");
    return std::nullopt;
  }
  return text;
}

std::optional<properties_file> nuvixPropertiesIni(const std::string& path, const char* program) {
  properties_file ini;
  const std::uint32_t attributes = winenv::get_file_attributes(path);
  if (path.empty() || attributes == winenv::invalid_file_attributes ||
      (attributes & winenv::attribute_directory) != 0) {
    return ini;
  }
  const auto text = GetFileALLRead(path, program);
  if (!text || setMap(*text, ini.entries) != 0) return std::nullopt;
  return ini;
}

std::optional<properties> nuvixProperties(const std::string& directory, const char* program) {
  auto user = nuvixPropertiesIni(directory + "\\conf\\user.conf", program);
  // init.conf is not even tried once user.conf has failed.
  auto init = user ? nuvixPropertiesIni(directory + "\\conf\\init.conf", program) : std::nullopt;
  if (!user || !init) {
    NuvixwebsvLog_PutMsg(10, program, "ZVCS04239-E", "ER  ",
                         "An attempt to create the management of nuvixProperties has failed.\r\n");
    return std::nullopt;
  }
  return properties{std::move(*user), std::move(*init)};
}

std::optional<std::string> lookup_property(const properties& loaded, const std::string& key) {
  for (const auto* file : {&loaded.user, &loaded.init}) {
    for (const auto& entry : file->entries) {
      // The comparison is exact, including case. An entry with an empty value still counts as
      // found and hides the one in init.conf.
      if (entry.key == key) return entry.value;
    }
  }
  return std::nullopt;
}

}  // namespace nuvix
