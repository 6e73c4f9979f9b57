/*
 * Splits a typed key name into a hive and a subkey, and joins them again with the long hive name.
 * Parsing accepts both spellings of a hive, so "hklm\x" comes back from full_key_name as
 * "HKEY_LOCAL_MACHINE\x".
 */
#include "key_name.h"

#include <strings.h>

#include <array>

namespace winreg {
namespace {

struct hive_alias {
  const char* short_name;
  winenv::hive root;
};

constexpr std::array aliases{
    hive_alias{"HKCR", winenv::hive::classes_root},   hive_alias{"HKCU", winenv::hive::current_user},
    hive_alias{"HKLM", winenv::hive::local_machine},  hive_alias{"HKU", winenv::hive::users},
    hive_alias{"HKCC", winenv::hive::current_config},
};

// The sizes are compared first because the views need not end in a null, and strncasecmp must stay
// within both.
bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool parse_key_name(std::string_view text, key_name& key) {
  const auto separator = text.find('\\');
  // Without a separator the count is npos and the whole text is the hive name. A remote name
  // starts with '\', so its hive part is empty and matches no alias.
  const std::string_view root = text.substr(0, separator);
  bool known = false;
  for (const auto& alias : aliases) {
    if (same(root, alias.short_name) || same(root, winenv::hive_name(alias.root))) {
      key.root = alias.root;
      known = true;
    }
  }
  if (!known) return false;
  std::string_view rest = separator == std::string_view::npos ? std::string_view{} : text.substr(separator + 1);
  // One trailing separator is tolerated: "HKLM\a\" gives the subkey "a".
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  if (rest.find("\\\\") != std::string_view::npos || (!rest.empty() && rest.front() == '\\')) return false;
  key.subkey = std::string(rest);
  return true;
}

std::string full_key_name(const key_name& key) {
  std::string name(winenv::hive_name(key.root));
  if (!key.subkey.empty()) name += "\\" + key.subkey;
  return name;
}

}  // namespace winreg
