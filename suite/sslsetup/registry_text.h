// Reading a text value under HKEY_LOCAL_MACHINE the way the suite's
// commands do: a 256-byte buffer first, then one of the size the first read
// reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuvix {

struct registry_read {
  std::optional<std::string> value;
  const char* failed_step = nullptr;  // "RegOpenKeyEx" or "RegQueryValueEx2" when no value
  std::uint32_t error = 0;            // the last-error value at the failure
};

registry_read read_machine_text(const char* key, const char* name);

}  // namespace nuvix
