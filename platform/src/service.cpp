// The service control manager over the registry. The services' keys are the
// whole state, so this file is the same for every system that has the
// registry layer.
#include "winenv/service.h"

#include <strings.h>

#include <memory>

#include "internal/registry_database.h"
#include "internal/registry_new_key.h"
#include "winenv/error.h"
#include "winenv/registry.h"

namespace winenv {
namespace {

// A service name is a registry key name, so it has the key names' limit.
constexpr std::size_t max_service_name = 255;
// The limit is inclusive and counts bytes, as it is compared with the string's size.
constexpr std::size_t max_display_name = 256;
// A request within these rights passes without write access to the registry; one bit outside them
// is enough to require it. service_read_rights plays the same part for services.
constexpr std::uint32_t manager_read_rights = sc_manager_connect | sc_manager_enumerate_service;
constexpr std::uint32_t service_read_rights = service_query_config | service_query_status;
constexpr std::string_view local_system = "LocalSystem";

const RegistryKey hklm = RegistryKey::root(hive::local_machine);

// The public functions return through here, on success too, so last_error() agrees with the
// returned code and holds no older failure.
std::uint32_t report(std::uint32_t status) {
  set_last_error(status);
  return status;
}

// Comparing the sizes first keeps "web" from matching "web1" and lets the views do without a
// terminating zero.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Accepts 1 to 255 bytes. A separator is refused because the name becomes one component of a key
// path: "a\b" would mean a key b below a service a.
bool name_ok(std::string_view name) {
  return !name.empty() && name.size() <= max_service_name && name.find_first_of("/\\") == std::string_view::npos;
}

std::string service_key(std::string_view name) { return std::string(services_key) + "\\" + std::string(name); }

// Rights that change the registry need a caller who may write it.
std::uint32_t check_write_access(std::uint32_t requested, std::uint32_t read_rights) {
  // Clearing the read rights leaves the bits that change something. Connect plus enumerate leaves
  // zero and passes at once; adding the create right leaves that bit and leads to the check below.
  if ((requested & ~read_rights) == 0) return error_success;
  std::shared_ptr<detail::registry_database> db;
  // The database is opened only for its status; this reference to it is dropped on return.
  return detail::registry_database::open(true, db);
}

// Opens a service's key and turns a missing key into the service error. The name is checked first,
// so a bad name never reaches the registry.
std::uint32_t open_service_key(std::string_view name, std::uint32_t access, RegistryKey& key) {
  if (!name_ok(name)) return error_invalid_name;
  const std::uint32_t status = reg_open_key(hklm, service_key(name), access, key);
  return status == error_file_not_found ? error_service_does_not_exist : status;
}

std::uint32_t list_services(std::vector<std::string>& names) {
  names.clear();
  RegistryKey services;
  const std::uint32_t status = reg_open_key(hklm, services_key, key_read, services);
  // Without the services key there are no services yet, which is an empty list and not a failure.
  if (status == error_file_not_found) return error_success;
  if (status != error_success) return status;
  std::string name;
  std::uint32_t index = 0;
  std::uint32_t step = error_success;
  while ((step = reg_enum_key(services, index++, name)) == error_success) names.push_back(name);
  // Running out of items is the normal end of the loop. On another status the caller gets the
  // error, and names keeps what was read so far.
  return step == error_no_more_items ? error_success : step;
}

// A value that cannot be read and an empty one look the same to the caller. The stored type is not
// compared.
std::string string_value(const RegistryKey& key, std::string_view name) {
  registry_value value;
  if (reg_get_value(key, name, value) != error_success) return {};
  return registry_data_string(value.data);
}

std::uint32_t dword_value(const RegistryKey& key, std::string_view name, std::uint32_t fallback) {
  registry_value value;
  // Data shorter than the four bytes of a dword counts as missing.
  if (reg_get_value(key, name, value) != error_success || value.data.size() < 4) return fallback;
  return registry_data_dword(value.data);
}

// Another service already uses `display_name` as its name or display name.
std::uint32_t check_display_name(std::string_view display_name) {
  // Reads every service until one matches, so the cost grows with the number of services.
  std::vector<std::string> names;
  if (const std::uint32_t status = list_services(names); status != error_success) return status;
  for (const auto& other : names) {
    RegistryKey key;
    // A key that cannot be opened, such as one deleted since the listing, is passed over rather
    // than failing the whole check.
    if (reg_open_key(hklm, service_key(other), key_read, key) != error_success) continue;
    const std::string other_display = string_value(key, "DisplayName");
    // Both names count: a new display name "Web1" collides with a service named web1 even if that
    // one is displayed as "web 1".
    if (same_name(other, display_name) || same_name(other_display, display_name)) {
      return error_duplicate_service_name;
    }
  }
  return error_success;
}

// The type must equal one of the four values, so a combination with further flags is refused. A
// start type of 5 fails because it lies above service_disabled. An empty display name passes,
// since create_service puts the service name in its place.
bool config_ok(const service_config& config) {
  const bool type_ok = config.type == service_kernel_driver || config.type == service_file_system_driver ||
                       config.type == service_win32_own_process || config.type == service_win32_share_process;
  return type_ok && config.start_type <= service_disabled && config.error_control <= service_error_critical &&
         !config.binary_path.empty() && config.display_name.size() <= max_display_name;
}

// The display name comes separately because the caller has already replaced an empty one, while
// config still holds the original.
std::vector<registry_value> config_values(const service_config& config, std::string_view display_name) {
  std::vector<registry_value> values = {
      {"Type", reg_dword, registry_dword_data(config.type)},
      {"Start", reg_dword, registry_dword_data(config.start_type)},
      {"ErrorControl", reg_dword, registry_dword_data(config.error_control)},
      {"ImagePath", reg_expand_sz, registry_string_data(config.binary_path)},
      {"DisplayName", reg_sz, registry_string_data(display_name)},
  };
  // An empty list writes no value at all; query_service_config then leaves its list empty.
  if (!config.dependencies.empty()) {
    values.push_back({"DependOnService", reg_multi_sz, registry_multi_string_data(config.dependencies)});
  }
  // The default account is written out, so a later query returns "LocalSystem" and not an empty
  // string.
  values.push_back(
      {"ObjectName", reg_sz, registry_string_data(config.account.empty() ? local_system : config.account)});
  return values;
}

}  // namespace

std::uint32_t open_sc_manager(std::uint32_t access, ServiceManager& manager) {
  // Closing first means that a failed open leaves no usable handle from an earlier one.
  manager.close();
  if (access == 0) return report(error_access_denied);
  if (const std::uint32_t status = check_write_access(access, manager_read_rights); status != error_success) {
    return report(status);
  }
  // Set only after the checks have passed; create_service and enum_services test their rights
  // against this mask.
  manager.access_ = access;
  return report(error_success);
}

std::uint32_t create_service(const ServiceManager& manager, std::string_view name, const service_config& config,
                             std::uint32_t access, Service& service) {
  service.close();
  // The order of the checks decides which code a caller sees when several things are wrong:
  // handle, right, name, configuration, existing service, then display name.
  if (!manager.valid()) return report(error_invalid_handle);
  if ((manager.access_ & sc_manager_create_service) == 0) return report(error_access_denied);
  if (!name_ok(name)) return report(error_invalid_name);
  if (!config_ok(config)) return report(error_invalid_parameter);
  const std::string_view display_name = config.display_name.empty() ? name : std::string_view(config.display_name);

  RegistryKey existing;
  // Looked up before the display names are compared. Otherwise a second "web1" without a display
  // name would match the first one's name and be reported as a duplicate name instead of an
  // existing service.
  const std::uint32_t lookup = reg_open_key(hklm, service_key(name), key_read, existing);
  if (lookup == error_success) return report(error_service_exists);
  if (lookup != error_file_not_found) return report(lookup);
  if (const std::uint32_t status = check_display_name(display_name); status != error_success) return report(status);

  // Key and values appear together, so no reader ever sees a service without
  // its configuration; a concurrent creator of the same name loses here.
  const std::uint32_t status =
      detail::create_key_with_values(hklm, service_key(name), config_values(config, display_name));
  if (status == error_already_exists) return report(error_service_exists);
  if (status != error_success) return report(status);
  // Asking for no rights still gives a handle that can query the status, whereas open_service
  // refuses zero.
  service.access_ = access == 0 ? service_query_status : access;
  service.name_ = std::string(name);
  return report(error_success);
}

std::uint32_t open_service(const ServiceManager& manager, std::string_view name, std::uint32_t access,
                           Service& service) {
  service.close();
  if (!manager.valid()) return report(error_invalid_handle);
  if (access == 0) return report(error_access_denied);
  RegistryKey key;
  // The key is opened for reading whatever access is asked for, and before the write check, so a
  // missing service is reported as missing even to a caller who may not write.
  if (const std::uint32_t status = open_service_key(name, key_read, key); status != error_success) {
    return report(status);
  }
  if (const std::uint32_t status = check_write_access(access, service_read_rights); status != error_success) {
    return report(status);
  }
  // The key's last component carries the name as it was created.
  service.name_ = key.path().substr(key.path().rfind('\\') + 1);
  service.access_ = access;
  return report(error_success);
}

std::uint32_t delete_service(const Service& service) {
  if (!service.valid()) return report(error_invalid_handle);
  if ((service.access_ & service_delete) == 0) return report(error_access_denied);
  // Removes the whole tree, including subkeys stored below the service. The handle itself stays
  // valid, so a second delete reaches the registry again and reports that the service does not
  // exist.
  const std::uint32_t status = reg_delete_tree(hklm, service_key(service.name()));
  return report(status == error_file_not_found ? error_service_does_not_exist : status);
}

std::uint32_t query_service_config(const Service& service, service_config& config) {
  if (!service.valid()) return report(error_invalid_handle);
  if ((service.access_ & service_query_config) == 0) return report(error_access_denied);
  RegistryKey key;
  if (const std::uint32_t status = open_service_key(service.name(), key_read, key); status != error_success) {
    return report(status);
  }
  // Starting from defaults keeps values of an earlier query, such as its dependencies, out of this
  // result.
  config = service_config{};
  config.type = dword_value(key, "Type", 0);
  // A missing start type reads as demand start and a missing error control as normal, so an
  // incomplete key still gives a result.
  config.start_type = dword_value(key, "Start", service_demand_start);
  config.error_control = dword_value(key, "ErrorControl", service_error_normal);
  config.binary_path = string_value(key, "ImagePath");
  config.display_name = string_value(key, "DisplayName");
  config.account = string_value(key, "ObjectName");
  registry_value dependencies;
  if (reg_get_value(key, "DependOnService", dependencies) == error_success) {
    config.dependencies = registry_data_multi_string(dependencies.data);
  }
  return report(error_success);
}

std::uint32_t query_service_status(const Service& service, service_status& status) {
  if (!service.valid()) return report(error_invalid_handle);
  if ((service.access_ & service_query_status) == 0) return report(error_access_denied);
  RegistryKey key;
  // The key is opened on each query, so a service deleted after open_service is noticed here.
  if (const std::uint32_t opened = open_service_key(service.name(), key_read, key); opened != error_success) {
    return report(opened);
  }
  // Only the type is read from the registry; the other fields keep the defaults of service_status.
  status = service_status{};
  status.type = dword_value(key, "Type", 0);
  return report(error_success);
}

std::uint32_t enum_services(const ServiceManager& manager, std::vector<std::string>& names) {
  if (!manager.valid()) return report(error_invalid_handle);
  // The right to connect alone is not enough to list. On this refusal names stays as it was, while
  // list_services clears it first.
  if ((manager.access_ & sc_manager_enumerate_service) == 0) return report(error_access_denied);
  return report(list_services(names));
}

}  // namespace winenv
