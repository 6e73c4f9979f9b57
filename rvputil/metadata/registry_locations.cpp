// Registry locations: the two path syntaxes and bounded string reads.
#include "registry_locations.h"

#include <strings.h>

#include <array>

namespace rvputil {
namespace {

// Eleven characters and the closing NUL; the path buffer below likewise holds 260 and the NUL.
constexpr std::size_t current_version_buffer = 12;
constexpr std::size_t registry_path_buffer = 261;

std::string under_product_root(std::string_view relative) {
  return std::string(product_root) + "\\" + std::string(relative);
}

// A string value read into a buffer of the given size (text and NUL).
bool read_string(const registry_location& location, std::size_t buffer_size, std::string& text) {
  // text is assigned only at the very end, so a failure at any step leaves the caller's string as
  // it was.
  winenv::RegistryKey key;
  if (winenv::reg_open_key(winenv::RegistryKey::root(location.root), location.subkey, winenv::key_query_value, key) !=
      winenv::error_success) {
    return false;
  }
  std::string buffer(buffer_size, '\0');
  std::uint32_t type = winenv::reg_none;
  auto size = static_cast<std::uint32_t>(buffer_size);
  if (winenv::reg_query_value(key, location.value_name, &type, buffer.data(), &size) != winenv::error_success)
    return false;
  if (type != winenv::reg_sz && type != winenv::reg_expand_sz) return false;
  buffer.resize(size);
  const auto end = buffer.find('\0');
  // Data that fills the buffer must contain its NUL: in 12 bytes, eleven characters and a NUL
  // pass, while twelve characters fail. Shorter data without a NUL is accepted, and substr then
  // takes all of it.
  if (end == std::string::npos && size == buffer_size) return false;  // no room left for the NUL
  text = buffer.substr(0, end);
  return true;
}

}  // namespace

bool split_update_version_key(std::string_view text, registry_location& location) {
  constexpr std::string_view machine = "HKEY_LOCAL_MACHINE";
  std::string_view rest;
  location.root = winenv::hive::local_machine;
  // The root name has 18 characters. From 20 characters on, a text starting with it is taken as
  // rooted and must then reach 22; a shorter text is treated as relative even if it starts with
  // the name.
  const bool rooted = text.size() >= 20 && ::strncasecmp(text.data(), machine.data(), machine.size()) == 0;
  if (rooted) {
    if (text.size() < 22) return false;
    rest = text.substr(machine.size() + 1);
  } else {
    rest = text;
  }
  // Only the first ':' splits, so "Product:Ver:More" gives the value name "Ver:More". When there
  // is none, location.root has already been set, so location means nothing after false.
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  location.subkey = rooted ? std::string(rest.substr(0, colon)) : under_product_root(rest.substr(0, colon));
  location.value_name = std::string(rest.substr(colon + 1));
  return true;
}

int read_current_version(std::string_view update_version_key, std::string& version) {
  registry_location location;
  if (!split_update_version_key(update_version_key, location)) return 1;
  return read_string(location, current_version_buffer, version) ? 0 : 1;
}

int write_current_version(std::string_view update_version_key, std::string_view version) {
  registry_location location;
  if (!split_update_version_key(update_version_key, location)) return 1;
  winenv::RegistryKey key;
  // The key is opened, not created: a missing subkey returns 1, whereas a missing value under an
  // existing key is added.
  if (winenv::reg_open_key(winenv::RegistryKey::root(location.root), location.subkey, winenv::key_write, key) !=
      winenv::error_success) {
    return 1;
  }
  const auto data = winenv::registry_string_data(version);
  return winenv::reg_set_value(key, location.value_name, winenv::reg_sz, data.data(), data.size()) ==
                 winenv::error_success
             ? 0
             : 1;
}

bool split_registry_path(std::string_view text, registry_location& location) {
  constexpr std::array roots{winenv::hive::classes_root, winenv::hive::current_user, winenv::hive::local_machine,
                             winenv::hive::users, winenv::hive::current_config};
  for (const winenv::hive root : roots) {
    const std::string_view name = winenv::hive_name(root);
    if (!text.starts_with(name)) continue;
    // The length test comes first so that the index is in range. "HKEY_LOCAL_MACHINE\" fails
    // because nothing follows the backslash.
    if (text.size() < name.size() + 2 || text[name.size()] != '\\') return false;
    const std::string_view rest = text.substr(name.size() + 1);
    const auto colon = rest.find(':');
    location.root = root;
    // Without a colon, find returns npos and substr takes the whole rest: "HKEY_CURRENT_USER\Env"
    // gives the subkey "Env" and an empty value name.
    location.subkey = std::string(rest.substr(0, colon));
    location.value_name = colon == std::string_view::npos ? std::string() : std::string(rest.substr(colon + 1));
    return true;
  }
  return false;
}

int read_registry_path_value(std::string_view registry_path, std::string& value) {
  registry_location location;
  if (!split_registry_path(registry_path, location)) return 1;
  return read_string(location, registry_path_buffer, value) ? 0 : 1;
}

bool history_key_opens(std::string_view history_key, bool for_writing) {
  winenv::RegistryKey key;
  // Just the open is tried and nothing is written, so the requested access right decides the
  // answer.
  return winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine), under_product_root(history_key),
                              for_writing ? winenv::key_write : winenv::key_query_value, key) == winenv::error_success;
}

}  // namespace rvputil
