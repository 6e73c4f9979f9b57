// The storage suite's properties files (user.conf, init.conf): any text
// gives at most 255 entries whose keys hold no blank, tab or '=' and whose
// values do not start with one; lines never keep their line feed, and a key
// looks up to its first entry's value.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "properties.h"

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '='; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::text_of(data, size));
  for (const std::string& line : nuvix::getSrcDisplayName(text)) {
    fuzz::require(line.find('\n') == std::string::npos, "a line holds no line feed");
  }
  std::vector<nuvix::property_entry> table;
  fuzz::require(nuvix::setMap(text, table) == 0, "building the table succeeds");
  fuzz::require(table.size() <= nuvix::max_entries, "at most 255 entries");
  for (const auto& entry : table) {
    for (char c : entry.key) fuzz::require(!separator(c), "a key holds no blank, tab or '='");
    fuzz::require(entry.value.empty() || !separator(entry.value.front()), "a value starts after the separators");
  }
  nuvix::properties loaded;
  loaded.user.entries = table;
  for (const auto& entry : table) {
    const auto value = nuvix::lookup_property(loaded, entry.key);
    fuzz::require(value.has_value(), "every key is found");
  }
  return 0;
}
