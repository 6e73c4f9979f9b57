/*
 * Installs, reconfigures and removes the server as a Windows service, and reads back the start
 * options kept for it. An installed service's program line carries only the run command and the
 * service name; the server root and configuration file go to the registry, in the value
 * "ConfigArgs" under the service's Parameters key. One helper writes that value for install and
 * config, and service_start_arguments splits it into arguments again, so the two must agree on
 * key, value name and separators. Each command returns 0, or 1 after logging the first step that
 * failed.
 */
#include "service.h"

#include <cstdio>

#include "core_state.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_log.h"
#include "winenv/error.h"
#include "winenv/path.h"
#include "winenv/registry.h"
#include "winenv/service.h"

namespace pmxadm {
namespace {

// System messages end in a line break, which is cut so that the text fits inside a log line. A
// code with no message is shown by its number.
std::string text_of(std::uint32_t code) {
  auto text = winenv::format_message(code);
  if (!text) return "error " + std::to_string(code);
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return *text;
}

// Returns 1, the exit status of a failed command, so that callers can log and leave in one
// statement.
int failed(const char* action, const std::string& name, std::uint32_t code) {
  ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, nullptr, "%s: could not %s the service \"%s\": %s",
               ap_server_argv0, action, name.c_str(), text_of(code).c_str());
  return 1;
}

std::string parameters_key(const std::string& name) {
  return std::string(winenv::services_key) + "\\" + name + "\\Parameters";
}

// Stores full paths because a service does not start in the directory where the command was typed,
// so a relative path would point elsewhere.
std::uint32_t store_start_arguments(const std::string& name, const pmx_settings& settings, const char* config_file) {
  std::string root = settings.server_root;
  std::string file = config_file;
  winenv::get_full_path_name(settings.server_root, root);
  winenv::get_full_path_name(config_file, file);
  const std::string text = "-d\n" + root + "\n-f\n" + file + "\n";
  winenv::RegistryKey key;
  if (const auto code = winenv::reg_create_key(winenv::RegistryKey::root(winenv::hive::local_machine),
                                               parameters_key(name), winenv::key_write, key);
      code != winenv::error_success)
    return code;
  // The size counts the closing NUL as well, which registry string data is expected to include.
  return winenv::reg_set_value(key, "ConfigArgs", winenv::reg_multi_sz, text.c_str(), text.size() + 1);
}

// The name goes between double quotes in the service's program line: a quote
// in it would end the quoted name and turn the rest into options of their
// own, and a control character has no place on a command line.
bool quotable(const std::string& name) {
  // Read as unsigned, since with a signed char a byte such as 0xC3 would be negative and pass for
  // a control character.
  for (const unsigned char c : name) {
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

int install(const std::string& name, const pmx_settings& settings, const char* config_file) {
  if (!quotable(name)) return failed("install", name, winenv::error_invalid_name);
  winenv::ServiceManager manager;
  if (const auto code = winenv::open_sc_manager(winenv::sc_manager_all_access, manager); code != winenv::error_success)
    return failed("install", name, code);
  winenv::service_config config;
  // The program path is quoted too, as it may contain blanks. For the name abc the line ends in:
  // -k runservice -n "abc".
  config.binary_path = "\"" + winenv::module_file_name() + "\" -k runservice -n \"" + name + "\"";
  // Display names are unique on a machine: a second administration server
  // shows its own name.
  config.display_name = name == default_service_name ? std::string(service_display_name)
                                                     : std::string(service_display_name) + " (" + name + ")";
  config.dependencies = {"Tcpip", "Afd"};
  winenv::Service service;
  // The service is created before its arguments are stored, so a refused creation, for instance of
  // a name already taken, leaves no registry key behind.
  if (const auto code = winenv::create_service(manager, name, config, winenv::service_all_access, service);
      code != winenv::error_success)
    return failed("install", name, code);
  if (const auto code = store_start_arguments(name, settings, config_file); code != winenv::error_success) {
    winenv::delete_service(service);  // no half-installed service
    return failed("install", name, code);
  }
  std::printf("%s: the service \"%s\" is installed\n", ap_server_argv0, name.c_str());
  return 0;
}

// Rewrites the stored arguments only; program line, display name and dependencies stay as
// installed. Opening the service first makes an unknown name fail here, before
// store_start_arguments could create a key for it.
int reconfigure(const std::string& name, const pmx_settings& settings, const char* config_file) {
  winenv::ServiceManager manager;
  winenv::Service service;
  if (const auto code = winenv::open_sc_manager(winenv::sc_manager_all_access, manager); code != winenv::error_success)
    return failed("change", name, code);
  if (const auto code = winenv::open_service(manager, name, winenv::service_all_access, service);
      code != winenv::error_success)
    return failed("change", name, code);
  if (const auto code = store_start_arguments(name, settings, config_file); code != winenv::error_success)
    return failed("change", name, code);
  std::printf("%s: the start options of the service \"%s\" are changed\n", ap_server_argv0, name.c_str());
  return 0;
}

int uninstall(const std::string& name) {
  winenv::ServiceManager manager;
  winenv::Service service;
  if (const auto code = winenv::open_sc_manager(winenv::sc_manager_all_access, manager); code != winenv::error_success)
    return failed("uninstall", name, code);
  if (const auto code = winenv::open_service(manager, name, winenv::service_all_access, service);
      code != winenv::error_success)
    return failed("uninstall", name, code);
  if (const auto code = winenv::delete_service(service); code != winenv::error_success)
    return failed("uninstall", name, code);
  std::printf("%s: the service \"%s\" is removed\n", ap_server_argv0, name.c_str());
  return 0;
}

}  // namespace

// Any command other than "install" and "config" uninstalls, so the caller must have checked the
// word before. The configuration path comes from core() and must be set by then.
int run_service_command(const std::string& command, const std::string& name, const pmx_settings& settings) {
  const std::string service = name.empty() ? default_service_name : name;
  const char* config_file = core().config_file.c_str();
  if (command == "install") return install(service, settings, config_file);
  if (command == "config") return reconfigure(service, settings, config_file);
  return uninstall(service);
}

// Returns an empty list when the key or the value cannot be read, just as when nothing is stored.
std::vector<std::string> service_start_arguments(const std::string& name) {
  winenv::RegistryKey key;
  if (winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine), parameters_key(name),
                           winenv::key_read, key) != winenv::error_success)
    return {};
  winenv::registry_value value;
  if (winenv::reg_get_value(key, "ConfigArgs", value) != winenv::error_success) return {};
  std::vector<std::string> arguments;
  std::string current;
  for (const auto byte : value.data) {
    // Both separators end an argument and empty pieces are dropped.
    // "-d\nC:\\a\n-f\nC:\\a\\b.conf\n" with its closing NUL gives four arguments: the NUL finds
    // nothing collected and adds none.
    if (byte == '\n' || byte == '\0') {
      if (!current.empty()) arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(byte);
    }
  }
  return arguments;
}

}  // namespace pmxadm
