// The service control manager: installed services and their configuration.
//
// A service is kept where Windows keeps it, as the registry key
// HKLM\SYSTEM\CurrentControlSet\Services\<name> with the values Type, Start,
// ErrorControl (REG_DWORD), ImagePath (REG_EXPAND_SZ), DisplayName (REG_SZ),
// DependOnService (REG_MULTI_SZ, only when there are dependencies) and
// ObjectName (REG_SZ). Every subkey of the Services key counts as a service.
// Service names are compared without regard to case and keep the case they
// were created with; display names are unique in the same way. Deleting a
// service deletes its key with every subkey (its Parameters, for example) in
// one registry transaction. Services are not started here: every service
// reports the stopped state.
//
// Like the system's calls these return the error code directly
// (error_success on success) and leave it in the last-error value; the
// out-values are valid only on success. Codes callers rely on:
// error_service_exists (1073), error_duplicate_service_name (1078, the
// display name is taken), error_service_does_not_exist (1060),
// error_access_denied (5, a handle asked for changes by a caller who cannot
// write the registry, or a call the handle's access does not allow),
// error_invalid_name (123, an empty name, one longer than 255 characters or
// one holding '/' or '\'), error_invalid_parameter (87, a configuration value
// out of range, no program path or a display name over 256 characters), error_invalid_handle (6), and the
// registry's codes (error_registry_corrupt for a damaged database).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winenv {

enum service_manager_access : std::uint32_t {
  sc_manager_connect = 0x0001,
  sc_manager_create_service = 0x0002,
  sc_manager_enumerate_service = 0x0004,
  sc_manager_all_access = 0xF003F,
};

enum service_access : std::uint32_t {
  service_query_config = 0x0001,
  service_change_config = 0x0002,
  service_query_status = 0x0004,
  service_delete = 0x10000,
  service_all_access = 0xF01FF,
};

enum service_type : std::uint32_t {
  service_kernel_driver = 0x01,
  service_file_system_driver = 0x02,
  service_win32_own_process = 0x10,
  service_win32_share_process = 0x20,
};

enum service_start_type : std::uint32_t {
  service_boot_start = 0,
  service_system_start = 1,
  service_auto_start = 2,
  service_demand_start = 3,
  service_disabled = 4,
};

enum service_error_control : std::uint32_t {
  service_error_ignore = 0,
  service_error_normal = 1,
  service_error_severe = 2,
  service_error_critical = 3,
};

enum service_state : std::uint32_t {
  service_stopped = 1,
  service_running = 4,
};

// The registry key (below HKLM) that holds the services.
inline constexpr std::string_view services_key = "SYSTEM\\CurrentControlSet\\Services";

// An open connection to the service control manager of this machine.
class ServiceManager {
 public:
  bool valid() const { return access_ != 0; }
  explicit operator bool() const { return valid(); }
  void close() { access_ = 0; }

  std::uint32_t access_ = 0;  // the rights granted, used by the calls below
};

// An open service.
class Service {
 public:
  bool valid() const { return access_ != 0; }
  explicit operator bool() const { return valid(); }
  void close() { *this = Service(); }
  // The service's name as it was created.
  const std::string& name() const { return name_; }

  std::uint32_t access_ = 0;
  std::string name_;
};

struct service_config {
  std::uint32_t type = service_win32_own_process;
  std::uint32_t start_type = service_demand_start;
  std::uint32_t error_control = service_error_normal;
  std::string binary_path;                // the command line the service runs
  std::string display_name;               // empty: the service name
  std::vector<std::string> dependencies;  // services started before this one
  std::string account;                    // empty: "LocalSystem"
};

struct service_status {
  std::uint32_t type = service_win32_own_process;
  std::uint32_t state = service_stopped;
  std::uint32_t exit_code = 0;
};

// Connects to the local manager. Rights beyond connect and enumerate need
// write access to the registry (error_access_denied otherwise).
std::uint32_t open_sc_manager(std::uint32_t access, ServiceManager& manager);

// Installs a service and opens it with `access`. Needs a manager opened with
// sc_manager_create_service.
std::uint32_t create_service(const ServiceManager& manager, std::string_view name, const service_config& config,
                             std::uint32_t access, Service& service);

// Opens an installed service; rights to change or delete it need write access
// to the registry.
std::uint32_t open_service(const ServiceManager& manager, std::string_view name, std::uint32_t access,
                           Service& service);

// Removes the service with its key and every subkey; the handle stays open
// but the service is gone (later calls give error_service_does_not_exist).
std::uint32_t delete_service(const Service& service);

std::uint32_t query_service_config(const Service& service, service_config& config);
std::uint32_t query_service_status(const Service& service, service_status& status);

// The names of the installed services, in name order (needs
// sc_manager_enumerate_service).
std::uint32_t enum_services(const ServiceManager& manager, std::vector<std::string>& names);

}  // namespace winenv
