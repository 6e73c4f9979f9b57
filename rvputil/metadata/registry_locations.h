// The product's registry values: the current version (named by
// UpdateVersionKey), registry paths of the REGISTRY installation directory
// type, and the history key. Every key without a root lies under
// HKEY_LOCAL_MACHINE\SOFTWARE\VELMORA.
#pragma once

#include <string>
#include <string_view>

#include "winenv/error.h"
#include "winenv/registry.h"

namespace rvputil {

inline constexpr std::string_view product_root = "SOFTWARE\\VELMORA";

struct registry_location {
  winenv::hive root = winenv::hive::local_machine;
  std::string subkey;
  std::string value_name;  // empty: the key's default value
};

// UpdateVersionKey: "<subkey>:<value>" under SOFTWARE\VELMORA, or
// "HKEY_LOCAL_MACHINE\<subkey>:<value>" (the root's name in any case, and
// only in a text of 22 characters or more). The subkey ends at the first
// ':'. False for a text without ':' or too short for its form.
bool split_update_version_key(std::string_view text, registry_location& location);

// The current version: a string value of at most 11 characters. Return 0 on
// success, 1 on failure (no key or value, another type, too long, or a
// write the registry refuses).
int read_current_version(std::string_view update_version_key, std::string& version);
int write_current_version(std::string_view update_version_key, std::string_view version);

// "<root>\<subkey>:<value>" with root one of the five long hive names
// (matched with case) followed by '\' and at least one more character; the
// subkey ends at the first ':' after the root, and no ':' names the default
// value.
bool split_registry_path(std::string_view text, registry_location& location);

// The string value (at most 260 characters) a registry path names: 0 on
// success, 1 on failure.
int read_registry_path_value(std::string_view registry_path, std::string& value);

// Whether SOFTWARE\VELMORA\<history key> opens for reading (query) or for
// writing.
bool history_key_opens(std::string_view history_key, bool for_writing);

}  // namespace rvputil
