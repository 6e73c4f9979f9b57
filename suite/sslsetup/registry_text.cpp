/*
 * Looks up one value and returns either its text or the failed step with its error code.
 */
#include "registry_text.h"

#include <cstring>
#include <vector>

#include "winenv/error.h"
#include "winenv/registry.h"

namespace nuvix {

registry_read read_machine_text(const char* key, const char* name) {
  registry_read read;
  winenv::RegistryKey opened;
  if (winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine), key, winenv::key_read, opened) !=
      winenv::error_success) {
    read.failed_step = "RegOpenKeyEx";
    read.error = winenv::last_error();
    return read;
  }
  std::vector<char> buffer(256, '\0');
  std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
  if (winenv::reg_query_value(opened, name, nullptr, buffer.data(), &size) != winenv::error_success) {
    // Any failure of the first query leads here; the extra byte leaves room for an ending NUL.
    buffer.assign(size + 1, '\0');
    if (winenv::reg_query_value(opened, name, nullptr, buffer.data(), &size) != winenv::error_success) {
      read.failed_step = "RegQueryValueEx2";
      read.error = winenv::last_error();
      return read;
    }
  }
  // Cuts at the first NUL, or at size when the stored text has none.
  read.value = std::string(buffer.data(), strnlen(buffer.data(), size));
  return read;
}

}  // namespace nuvix
