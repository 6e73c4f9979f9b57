// Creating a key together with its values in one registry transaction, for
// the layer's own records that must never be seen half-made (services).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "winenv/registry.h"

namespace winenv::detail {

// Creates parent\subkey (and the keys on its way) holding exactly `values`.
// error_already_exists when the key exists already; nothing is changed then
// or on any other failure.
std::uint32_t create_key_with_values(const RegistryKey& parent, std::string_view subkey,
                                     const std::vector<registry_value>& values);

}  // namespace winenv::detail
