// winreg's .reg import: any bytes parse or fail with a message naming the
// reason, and what parses, written back in the export format, parses again
// to the same keys and values.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "reg_file.h"

namespace {

std::string exported(const std::vector<winreg::reg_file_key>& keys) {
  std::string text = winreg::reg_file_header();
  for (const auto& key : keys) {
    std::vector<winenv::registry_value> values;
    for (const auto& value : key.values) values.push_back({value.name, value.type, value.data});
    text += winreg::format_reg_key(key.name, values);
  }
  return text;
}

bool same_values(const std::vector<winreg::reg_file_value>& a, const std::vector<winreg::reg_file_value>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<winreg::reg_file_key> keys;
  std::string error;
  if (!winreg::parse_reg_file(fuzz::text_of(data, size), keys, error)) {
    fuzz::require(!error.empty(), "a failure names its reason");
    return 0;
  }
  // Deletions have no export form: the round trip covers the keys that set values.
  std::vector<winreg::reg_file_key> kept;
  for (auto& key : keys) {
    if (key.remove) continue;
    std::erase_if(key.values, [](const auto& value) { return value.remove; });
    kept.push_back(std::move(key));
  }
  std::vector<winreg::reg_file_key> again;
  std::string again_error;
  fuzz::require(winreg::parse_reg_file(exported(kept), again, again_error), "the exported text parses");
  fuzz::require(again.size() == kept.size(), "the same number of keys");
  for (std::size_t i = 0; i < kept.size(); ++i) {
    fuzz::require(again[i].name == kept[i].name, "the same key names");
    fuzz::require(same_values(again[i].values, kept[i].values), "the same values");
  }
  return 0;
}
