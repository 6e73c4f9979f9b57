/*
 * Writes, reads and deletes values below HKEY_LOCAL_MACHINE, and registers or removes the Windows
 * service that goes with them. service_add creates the service first and then calls the given
 * store function, by default store_start_arguments, which builds key and text from the paths and
 * hands them to registry_set_value. That function builds the key path only when opening the key
 * finds it missing. The registry functions give negative codes on failure, and service_add turns
 * those of the store function into the server_ codes its own callers get.
 */
#include "server_registry.h"

#include <cstdio>
#include <new>

#include "winenv/error.h"
#include "winenv/registry.h"
#include "winenv/service.h"

namespace web {
namespace {

const winenv::RegistryKey hklm = winenv::RegistryKey::root(winenv::hive::local_machine);

std::string message_text(std::uint32_t code) {
  // The fallback text carries the error of the formatting call, so a report is never left without
  // a reason. System messages usually end in a line break; it is stripped because the callers put
  // their own text or newline after the message.
  std::string text = winenv::format_message(code).value_or("(FormatMessage failed with code " +
                                                           std::to_string(winenv::last_error()) + ")");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// "<system text>: <call text>\n"; returns -4.
int registry_failure(std::uint32_t code, const std::string& call_text) {
  // The code is passed in because the registry calls return their status. The fixed result lets a
  // caller report and return in one statement.
  std::fprintf(stderr, "%s: %s\n", message_text(code).c_str(), call_text.c_str());
  std::fflush(stderr);
  return -4;
}

void service_failure(const char* operation, const char* call, std::uint32_t code) {
  std::fprintf(stderr, "pmxserveredit: Service %s failed\n%s: %s\n", operation, call, message_text(code).c_str());
  std::fflush(stderr);
}

// Creates the key and every missing key above it, one component at a time
// from HKLM down: 0, -2 or -4.
int create_key_path(const std::string& key) {
  winenv::RegistryKey parent = hklm;
  std::size_t start = 0;
  // For the key A\B (size 3) the first pass takes "A" from 0 to 1 and moves start to 2. The second
  // finds no further backslash, takes "B" up to 3 and moves start to 4, past the size, which ends
  // the loop.
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    std::string component;
    try {
      component = key.substr(start, end - start);
    } catch (const std::bad_alloc&) {
      report_malloc_failed();
      return -2;
    }
    winenv::RegistryKey child;
    // Creating a key that already exists opens it, so upper levels such as System pass through
    // here unharmed. The message names the whole key, not the component that failed.
    const std::uint32_t status = winenv::reg_create_key(parent, component, winenv::key_all_access, child);
    if (status != winenv::error_success) return registry_failure(status, "RegCreateKeyEx(" + key + ")");
    parent = std::move(child);
    start = end + 1;
  }
  return 0;
}

}  // namespace

std::string start_arguments_key(const server_paths& paths) {
  // The path has no hive name because it is opened relative to hklm. The service web1 gets
  // System\CurrentControlSet\Services\web1\Parameters.
  return "System\\CurrentControlSet\\Services\\" + paths.service + "\\Parameters";
}

std::string start_arguments_text(const server_paths& paths) {
  return "-d\n" + paths.root + "\n-f\n" + paths.conf_file + "\n";
}

int registry_set_value(const std::string& key, const char* value_name, std::uint32_t type, const void* data,
                       std::uint32_t size) {
  winenv::RegistryKey opened;
  std::uint32_t status = winenv::reg_open_key(hklm, key, winenv::key_write, opened);
  if (status == winenv::error_file_not_found) {
    // A failure in here has already been reported, so its -2 or -4 is passed on as it is.
    if (const int created = create_key_path(key); created != 0) return created;
    status = winenv::reg_open_key(hklm, key, winenv::key_write, opened);
    if (status == winenv::error_file_not_found) {
      std::fprintf(stderr, "Registry does not contain key %s after creation\n", key.c_str());
      return -1;
    }
  }
  if (status != winenv::error_success) return registry_failure(status, "RegOpenKeyEx HKLM\\" + key);
  status = winenv::reg_set_value(opened, value_name, type, data, size);
  if (status != winenv::error_success) return registry_failure(status, "RegSetValueEx(key " + key + ")");
  return 0;
}

int registry_get_value(const std::string& key, const char* value_name, std::vector<std::uint8_t>& data) {
  winenv::RegistryKey opened;
  std::uint32_t status = winenv::reg_open_key(hklm, key, winenv::key_read, opened);
  if (status == winenv::error_file_not_found) return -1;
  if (status != winenv::error_success) return registry_failure(status, "RegOpenKeyEx HKLM\\" + key);
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  // Without a buffer the call only asks for the size. The caller's data is still unchanged if this
  // query fails or finds nothing.
  status = winenv::reg_query_value(opened, value_name, &type, nullptr, &size);
  if (status == winenv::error_file_not_found) return -1;
  if (status != winenv::error_success) return registry_failure(status, "RegQueryValueEx(key " + key + ")");
  if (size == 0) return -1;
  try {
    data.assign(size, 0);
  } catch (const std::bad_alloc&) {
    report_malloc_failed();
    return -2;
  }
  // The value can change between the two queries: if it is gone the result is -1, if it grew -3,
  // and if it shrank data is cut to what arrived. When 40 bytes were announced and 24 come, data
  // ends with 24 bytes and 24 is returned.
  status = winenv::reg_query_value(opened, value_name, &type, data.data(), &size);
  if (status == winenv::error_more_data) {
    std::fprintf(stderr, "Error getting registry value %s: buffer not big enough\n", key.c_str());
    return -3;
  }
  if (status == winenv::error_file_not_found) return -1;
  if (status != winenv::error_success) return registry_failure(status, "RegQueryValueEx(key " + key + ")");
  data.resize(size);
  return size == 0 ? -1 : static_cast<int>(size);
}

int registry_delete_value(const std::string& key, const char* value_name) {
  winenv::RegistryKey opened;
  std::uint32_t status = winenv::reg_open_key(hklm, key, winenv::key_all_access, opened);
  if (status == winenv::error_file_not_found) return -1;
  if (status != winenv::error_success) return registry_failure(status, "RegOpenKeyEx HKLM\\" + key);
  // Only the value goes; the key stays, even if it is empty afterwards.
  status = winenv::reg_delete_value(opened, value_name);
  if (status == winenv::error_file_not_found) return -1;
  if (status != winenv::error_success) return registry_failure(status, "RegDeleteValue HKLM\\" + key);
  return 0;
}

int store_start_arguments(const server_paths& paths) {
  // With the root C:/w and the conf file c the text has 13 characters, so 14 bytes are stored.
  const std::string text = start_arguments_text(paths);
  // The stored size counts the one NUL after the text.
  return registry_set_value(start_arguments_key(paths), "ConfigArgs", winenv::reg_multi_sz, text.c_str(),
                            static_cast<std::uint32_t>(text.size() + 1));
}

int service_add(const server_paths& paths, start_arguments_store store) {
  winenv::service_config config;
  config.type = winenv::service_win32_own_process;
  config.start_type = winenv::service_demand_start;
  config.error_control = winenv::service_error_normal;
  // The quotes keep a root with spaces together; without them Windows would split the command line
  // at the first space.
  config.binary_path = "\"" + paths.root + "\\rovedo.exe\" -k runservice";
  // Runs over the finished string, so slashes inside the root change too: C:/web 1 becomes "C:\web
  // 1\rovedo.exe" -k runservice.
  for (char& c : config.binary_path) c = c == '/' ? '\\' : c;
  config.display_name = paths.name;
  config.dependencies = {"Tcpip", "Afd"};

  winenv::ServiceManager manager;
  std::uint32_t status = winenv::open_sc_manager(winenv::sc_manager_all_access, manager);
  if (status != winenv::error_success) {
    service_failure("add", "OpenSCManager", status);
    return server_service_failed;
  }
  winenv::Service service;
  status = winenv::create_service(manager, paths.service, config, winenv::service_all_access, service);
  if (status != winenv::error_success) {
    service_failure("add", "CreateService", status);
    return server_service_failed;
  }
  // The service is already registered here and is not taken back when storing fails; that is left
  // to the caller. A -2 becomes server_out_of_memory, while -1 and -4 both become
  // server_registry_failed.
  const int stored = store(paths);
  if (stored == -2) return server_out_of_memory;
  return stored == 0 ? server_ok : server_registry_failed;
}

int service_delete(const server_paths& paths) {
  winenv::ServiceManager manager;
  std::uint32_t status = winenv::open_sc_manager(winenv::sc_manager_all_access, manager);
  if (status != winenv::error_success) {
    service_failure("delete", "OpenSCManager", status);
    return server_service_failed;
  }
  winenv::Service service;
  status = winenv::open_service(manager, paths.service, winenv::service_all_access, service);
  if (status != winenv::error_success) {
    service_failure("delete", "OpenService", status);
    return server_service_failed;
  }
  // Windows only marks the service here; it disappears once it is stopped and the last open handle
  // to it is closed.
  status = winenv::delete_service(service);
  if (status != winenv::error_success) {
    service_failure("delete", "DeleteService", status);
    return server_service_failed;
  }
  return server_ok;
}

}  // namespace web
