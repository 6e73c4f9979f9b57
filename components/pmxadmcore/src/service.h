// Registering the administration server as a service of this machine
// (-k install|config|uninstall [-n name]) with winenv's service control
// manager. The start arguments (-d and -f of the installing command line)
// are kept in the service's Parameters key as ConfigArgs, line-feed
// separated, where -n name finds them again.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

namespace pmxadm {

inline constexpr const char* default_service_name = "VelmoraWebAdmin";
inline constexpr const char* service_display_name = "Velmora Web Server Administration";

// The exit status: 0 done, 1 failed (reported).
int run_service_command(const std::string& command, const std::string& name, const pmx_settings& settings);

// The start arguments of an installed service; empty when it has none.
std::vector<std::string> service_start_arguments(const std::string& name);

}  // namespace pmxadm
