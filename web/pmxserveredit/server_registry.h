// An added server's Windows service and its registry entries: the start
// arguments (ConfigArgs) in the service's Parameters key, and the server list
// of the web server product. All keys are below HKEY_LOCAL_MACHINE. Failures
// are reported on the standard error stream where they happen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server_common.h"

namespace web {

inline constexpr const char* server_list_key = "SOFTWARE\\VELMORA\\Velmora Web Server\\Services";

// "System\CurrentControlSet\Services\<service>\Parameters"
std::string start_arguments_key(const server_paths& paths);
// "-d\n<R>\n-f\n<conf file>\n"; stored with one NUL after it.
std::string start_arguments_text(const server_paths& paths);

// 0, -1 the key is still missing after it was created, -2 memory, -4 a
// registry error.
int registry_set_value(const std::string& key, const char* value_name, std::uint32_t type, const void* data,
                       std::uint32_t size);
// The data size in bytes, or -1 (key or value missing, or empty), -2 memory,
// -3 the value grew while it was read, -4 a registry error.
int registry_get_value(const std::string& key, const char* value_name, std::vector<std::uint8_t>& data);
// 0, -1 key or value missing (not reported), -4 a registry error.
int registry_delete_value(const std::string& key, const char* value_name);

// Stores the start arguments: the registry_set_value result.
using start_arguments_store = int (*)(const server_paths& paths);
int store_start_arguments(const server_paths& paths);

// Registers the service and stores its start arguments: 0; 4 a service call
// failed (nothing was created); 3 or 6 the start arguments could not be
// stored (memory, another registry error) - the service exists then.
int service_add(const server_paths& paths, start_arguments_store store = store_start_arguments);
// 0 or 4.
int service_delete(const server_paths& paths);

}  // namespace web
