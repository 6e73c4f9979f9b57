#include "launcher.h"

#include <cstdio>

#include "command_log.h"
#include "registry_text.h"
#include "winenv/environment.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/path.h"
#include "winenv/process.h"

namespace nuvix {
namespace {

constexpr const char* command_name = "nuvixsslsetup";
constexpr const char* program_name = "CommonCmd";
constexpr const char* install_key = "SOFTWARE\\Velmora\\Corvantis Base";

// The details of the most recent failing step.
std::string g_details;

void fail_step(const char* step, std::uint32_t error) {
  g_details = "An error occurred in an internal function. (function = " + std::string(step) +
              ", error code = " + std::to_string(error) + ")";
}

void console(std::FILE* stream, const char* id, const std::string& text) {
  std::fprintf(stream, "%s %s\r\n", id, text.c_str());
  std::fflush(stream);
}

// The stop messages: command log and standard error.
void stop_message(bool log_open, const char* id, const std::string& text) {
  if (log_open) NuvixwebsvLog_PutMsg(10, program_name, id, "ER  ", text.c_str());
  console(stderr, id, text);
}

std::optional<std::string> registry_value(const char* key, const char* name) {
  const registry_read read = read_machine_text(key, name);
  if (!read.value) fail_step(read.failed_step, read.error);
  return read.value;
}

// Reads the three values and sets the variables, in order; false at the
// first that fails.
bool set_environment() {
  const struct {
    const char* variable;
    const char* key;
    const char* name;
  } table[] = {
      {"NUVIX_HOME", install_key, "InstallPath"},
      {"QLOGLIB_CLASS", "SOFTWARE\\VELMORA\\QLOGLIB2\\QLOG1", "QlogClassPath"},
      {"QLOGLIB_PATH", "SOFTWARE\\VELMORA\\COMMON_DLL\\PathName", "Path00"},
  };
  for (const auto& row : table) {
    const auto value = registry_value(row.key, row.name);
    if (!value) return false;
    // The runtime's environment and the process environment are one here.
    if (!winenv::set_environment_variable(row.variable, *value)) {
      fail_step("_putenv", winenv::last_error());
      return false;
    }
  }
  return true;
}

// Runs the script and waits for it: its exit status, or no value.
std::optional<std::uint32_t> run_script(const std::vector<std::string>& arguments) {
  const auto home = registry_value(install_key, "InstallPath");
  if (!home) return std::nullopt;
  const std::string script = *home + "\\bin\\exec\\nuvixsslsetupexec.bat";
  // The script runs under /bin/sh; each argument reaches it as one argument,
  // in the quoted form of the command line, and no shell reads that line.
  // The interpreter would start whatever the script is and fail later with
  // its own status: a script that cannot be read is a failed start.
  if (!winenv::open_file(script, winenv::generic_read, winenv::share_read, winenv::disposition::open_existing)) {
    fail_step("CreateProcess", winenv::last_error());
    return std::nullopt;
  }
  winenv::process_start start;
  start.application = "/bin/sh";
  std::string host_script;
  start.arguments.push_back(winenv::to_host_path(script, host_script) ? host_script : script);
  for (const auto& argument : arguments) start.arguments.push_back(quote_argument(argument));
  start.inherit_handles = true;
  winenv::Process process = winenv::create_process(start);
  if (!process) {
    fail_step("CreateProcess", winenv::last_error());
    return std::nullopt;
  }
  if (winenv::wait_for_process(process, winenv::infinite) != winenv::wait_object_0) {
    fail_step("WaitForSingleObject", winenv::last_error());
    return std::nullopt;
  }
  std::uint32_t code = 0;
  if (!winenv::get_exit_code_process(process, code)) {
    fail_step("GetExitCodeProcess", winenv::last_error());
    return std::nullopt;
  }
  return code;
}

}  // namespace

std::string quote_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string script_command_line(const std::string& script, const std::vector<std::string>& arguments) {
  std::string line = "\"" + script + "\" ";
  for (const auto& argument : arguments) line += quote_argument(argument) + " ";
  return line;
}

int run_nuvixsslsetup(int argc, const char* const* argv) {
  const auto home = registry_value(install_key, "InstallPath");
  const bool log_open = home && open_command_log(*home, "Vorta Storage Mgmt Log", program_name) == 0;
  if (!log_open) console(stdout, "ZVCS06920-W", "Log initialization failed.");
  int status = 255;
  if (!set_environment()) {
    stop_message(log_open, "ZVCS06922-E",
                 std::string("The ") + command_name +
                     " command will stop because setting an environment variable failed. (details = " + g_details +
                     ")");
  } else if (const auto code = run_script(std::vector<std::string>(argv + 1, argv + argc))) {
    status = static_cast<int>(*code);
  } else {
    stop_message(log_open, "ZVCS06923-E",
                 std::string("The ") + command_name +
                     " command will stop because internal processing failed. (details = " + g_details + ")");
  }
  if (log_open) close_command_log();
  return status;
}

}  // namespace nuvix
