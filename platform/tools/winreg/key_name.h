// Key names as administrators type them: "HKLM\SOFTWARE\x" or
// "HKEY_LOCAL_MACHINE\SOFTWARE\x", hive names long or short, any case.
#pragma once

#include <string>
#include <string_view>

#include "winenv/registry.h"

namespace winreg {

struct key_name {
  winenv::hive root = winenv::hive::local_machine;
  std::string subkey;  // without leading or trailing '\'
};

// False for an unknown hive, a remote name ("\\host\...") or empty names
// between separators.
bool parse_key_name(std::string_view text, key_name& key);

// "HKEY_LOCAL_MACHINE\SOFTWARE\x"
std::string full_key_name(const key_name& key);

}  // namespace winreg
