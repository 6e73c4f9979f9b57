/*
 * Carries out one service command and prints its result in the layout of sc. run_winsc picks the
 * operation by the first word and passes on the argument list, in which word 1 is the service
 * name. Each operation connects to the service manager, opens or creates the service with the
 * rights it needs and returns an optional failure, which run_winsc prints. Three tables link the
 * numeric types, start modes and error controls to words, and serve both the parsing of create's
 * options and the printing of status and configuration.
 */
#include "winsc.h"

#include <strings.h>

#include <array>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>

#include "winenv/error.h"
#include "winenv/service.h"

namespace winsc {
namespace {

constexpr const char* usage_text =
    "Usage:\n"
    "  winsc query [NAME]\n"
    "  winsc qc NAME\n"
    "  winsc create NAME binPath= PROGRAM [DisplayName= TEXT] [start= demand|auto|disabled|boot|system]\n"
    "               [type= own|share|kernel|filesys] [error= normal|severe|critical|ignore]\n"
    "               [depend= A/B/...] [obj= ACCOUNT]\n"
    "  winsc delete NAME\n"
    "Each option is written with its '=' and followed by its value as the next word, as sc does;\n"
    "\"binPath=PROGRAM\" in one word is accepted as well.\n";

// A message without the "ERROR: " prefix; returned in an optional, with nullopt for success.
struct failure {
  std::string text;
};

// One table row, read in both directions: parse_named goes from option to number, shown_name from
// number to shown. The pointers refer to string literals and stay valid for the whole run.
struct named_number {
  std::uint32_t number;
  const char* option;  // the word of create's option
  const char* shown;   // as query and qc show it
};

// The length is deduced from the rows and the lookups take any length, so a new row is enough to
// make a type both accepted and shown. The usage text lists the option words separately and has to
// follow.
constexpr std::array service_types{
    named_number{winenv::service_win32_own_process, "own", "WIN32_OWN_PROCESS"},
    named_number{winenv::service_win32_share_process, "share", "WIN32_SHARE_PROCESS"},
    named_number{winenv::service_kernel_driver, "kernel", "KERNEL_DRIVER"},
    named_number{winenv::service_file_system_driver, "filesys", "FILE_SYSTEM_DRIVER"},
};
constexpr std::array start_types{
    named_number{winenv::service_boot_start, "boot", "BOOT_START"},
    named_number{winenv::service_system_start, "system", "SYSTEM_START"},
    named_number{winenv::service_auto_start, "auto", "AUTO_START"},
    named_number{winenv::service_demand_start, "demand", "DEMAND_START"},
    named_number{winenv::service_disabled, "disabled", "DISABLED"},
};
constexpr std::array error_controls{
    named_number{winenv::service_error_ignore, "ignore", "IGNORE"},
    named_number{winenv::service_error_normal, "normal", "NORMAL"},
    named_number{winenv::service_error_severe, "severe", "SEVERE"},
    named_number{winenv::service_error_critical, "critical", "CRITICAL"},
};

// Compares the whole number, not single bits. A number without a row gives "", so the output still
// shows the number, just without a word.
template <std::size_t n>
const char* shown_name(const std::array<named_number, n>& table, std::uint32_t number) {
  for (const auto& row : table) {
    if (row.number == number) return row.shown;
  }
  return "";
}

// Needs the full word, in any case: "AUTO" matches "auto", "aut" does not. The empty result lets
// parse_create_options reject the option.
template <std::size_t n>
std::optional<std::uint32_t> parse_named(const std::array<named_number, n>& table, const std::string& word) {
  for (const auto& row : table) {
    if (::strcasecmp(row.option, word.c_str()) == 0) return row.number;
  }
  return std::nullopt;
}

// The line breaks at the end are removed because service_failure continues the line with the code
// and the subject.
std::string error_text(std::uint32_t code) {
  std::string text = winenv::format_message(code).value_or("Error " + std::to_string(code) + ".");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The call is the name of the service function to show in the message; the subject is the service,
// or "local machine" when the manager itself was the target.
failure service_failure(const char* call, std::uint32_t code, const std::string& subject) {
  return {std::string(call) + " failed: " + error_text(code) + " (error " + std::to_string(code) + "): '" + subject +
          "'"};
}

// Eight spaces, the name padded to 19 and ": " put every value after 29 characters; "TYPE" gets 15
// spaces of padding. An empty name gives a continuation line with its colon in the same column. A
// name longer than 19 would push its value to the right.
std::string field(const char* name) {
  std::ostringstream line;
  line << "        " << std::left << std::setw(19) << name << ": ";
  return line.str();
}

// Without a "0x" prefix, so 16 becomes "10"; callers add the prefix where they want it. The stream
// is a local one, so std::hex does not stick to the output stream and turn later decimal numbers
// into hex.
std::string hex(std::uint32_t number) {
  std::ostringstream text;
  text << std::hex << number;
  return text.str();
}

// A null display_name leaves its line out. query_one passes null because it opens the service for
// its status only, and the display name comes from the configuration.
void print_status(std::ostream& out, const std::string& name, const std::string* display_name,
                  const winenv::service_status& status) {
  out << "\nSERVICE_NAME: " << name << '\n';
  if (display_name != nullptr) out << "DISPLAY_NAME: " << *display_name << '\n';
  out << field("TYPE") << hex(status.type) << "  " << shown_name(service_types, status.type) << '\n';
  out << field("STATE") << status.state << "  " << (status.state == winenv::service_stopped ? "STOPPED" : "RUNNING")
      << '\n';
  // The same code in decimal and hex: 1077 is printed as "1077  (0x435)".
  out << field("WIN32_EXIT_CODE") << status.exit_code << "  (0x" << hex(status.exit_code) << ")\n";
  // This line and the next two are fixed text and do not depend on status.
  out << field("SERVICE_EXIT_CODE") << "0  (0x0)\n";
  out << field("CHECKPOINT") << "0x0\n";
  out << field("WAIT_HINT") << "0x0\n";
}

void print_config(std::ostream& out, const std::string& name, const winenv::service_config& config) {
  out << "[SC] QueryServiceConfig SUCCESS\n\nSERVICE_NAME: " << name << '\n';
  out << field("TYPE") << hex(config.type) << "  " << shown_name(service_types, config.type) << '\n';
  // The number is padded to four columns, so 2 appears as "2   AUTO_START". The width holds for
  // one output only and is set again for the error control, while std::left stays set on the
  // stream.
  out << field("START_TYPE") << std::left << std::setw(4) << config.start_type
      << shown_name(start_types, config.start_type) << '\n';
  out << field("ERROR_CONTROL") << std::left << std::setw(4) << config.error_control
      << shown_name(error_controls, config.error_control) << '\n';
  out << field("BINARY_PATH_NAME") << config.binary_path << '\n';
  out << field("LOAD_ORDER_GROUP") << '\n';
  out << field("TAG") << "0\n";
  out << field("DISPLAY_NAME") << config.display_name << '\n';
  // Without dependencies the label still gets a line of its own, and the loop below does not run.
  if (config.dependencies.empty()) out << field("DEPENDENCIES") << '\n';
  for (std::size_t i = 0; i < config.dependencies.size(); ++i) {
    // Only the first dependency carries the label. With A and B, B goes on a second line under A,
    // behind an empty label.
    out << (i == 0 ? field("DEPENDENCIES") : field("")) << config.dependencies[i] << '\n';
  }
  out << field("SERVICE_START_NAME") << config.account << '\n';
}

// The rights are the caller's choice: connecting is enough to open a service by name, while
// listing and creating need more.
std::optional<failure> open_manager(std::uint32_t access, winenv::ServiceManager& manager) {
  const std::uint32_t status = winenv::open_sc_manager(access, manager);
  if (status != winenv::error_success) return service_failure("OpenSCManager", status, "local machine");
  return std::nullopt;
}

// The manager is local and ends with this function, so callers work with the service handle alone.
// They ask for just the right their next call needs, for example service_delete for remove.
std::optional<failure> open_named(const std::string& name, std::uint32_t access, winenv::Service& service) {
  winenv::ServiceManager manager;
  if (auto problem = open_manager(winenv::sc_manager_connect, manager)) return problem;
  const std::uint32_t status = winenv::open_service(manager, name, access, service);
  if (status != winenv::error_success) return service_failure("OpenService", status, name);
  return std::nullopt;
}

std::optional<failure> query_one(const std::string& name, console& io) {
  winenv::Service service;
  if (auto problem = open_named(name, winenv::service_query_status, service)) return problem;
  winenv::service_status status;
  const std::uint32_t code = winenv::query_service_status(service, status);
  if (code != winenv::error_success) return service_failure("QueryServiceStatus", code, name);
  // Shows the name held by the opened service, not the word typed on the command line.
  print_status(io.out, service.name(), nullptr, status);
  return std::nullopt;
}

std::optional<failure> query_all(console& io) {
  winenv::ServiceManager manager;
  // Listing needs the enumerate right on top of connect; connect alone serves for the services
  // opened in the loop.
  if (auto problem = open_manager(winenv::sc_manager_connect | winenv::sc_manager_enumerate_service, manager)) {
    return problem;
  }
  std::vector<std::string> names;
  if (const std::uint32_t code = winenv::enum_services(manager, names); code != winenv::error_success) {
    return service_failure("EnumServicesStatus", code, "local machine");
  }
  for (const auto& name : names) {
    // Declared inside the loop, so each service starts with fresh objects and cannot show values
    // of the one before.
    winenv::Service service;
    winenv::service_config config;
    winenv::service_status status;
    // A service deleted meanwhile is simply not shown.
    if (winenv::open_service(manager, name, winenv::service_query_config | winenv::service_query_status, service) !=
            winenv::error_success ||
        winenv::query_service_config(service, config) != winenv::error_success ||
        winenv::query_service_status(service, status) != winenv::error_success) {
      // The three calls run in order and stop at the first failure. Nothing has been printed for
      // this service yet, so skipping it leaves no half block.
      continue;
    }
    print_status(io.out, name, &config.display_name, status);
  }
  return std::nullopt;
}

std::optional<failure> query_config(const std::vector<std::string>& arguments, console& io) {
  // The operation word counts too, so 2 means exactly one service name.
  if (arguments.size() != 2) return failure{"Invalid syntax: qc takes one service name."};
  winenv::Service service;
  if (auto problem = open_named(arguments[1], winenv::service_query_config, service)) return problem;
  winenv::service_config config;
  const std::uint32_t code = winenv::query_service_config(service, config);
  if (code != winenv::error_success) return service_failure("QueryServiceConfig", code, arguments[1]);
  print_config(io.out, service.name(), config);
  return std::nullopt;
}

// "name= value" pairs after the service name.
std::optional<failure> parse_create_options(const std::vector<std::string>& arguments, winenv::service_config& config) {
  bool have_path = false;
  // Words 0 and 1 are the operation and the service name.
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // The first '=' splits the word, so later ones belong to the value: "binPath=a=b" gives
    // "binPath=" and "a=b". A word that starts with '=' has no option name and is refused.
    const auto equals = word.find('=');
    if (equals == std::string::npos || equals == 0) return failure{"Invalid syntax: unexpected '" + word + "'."};
    const std::string option = word.substr(0, equals + 1);
    std::string value = word.substr(equals + 1);
    // Nothing after the '=' means the value is the next word, which is taken as it is, even if it
    // contains '=' itself. Moving i keeps it from being read as an option.
    if (value.empty()) {
      if (i + 1 >= arguments.size()) return failure{"Invalid syntax: '" + option + "' needs a value."};
      value = arguments[++i];
    }
    const auto is = [&](const char* name) { return ::strcasecmp(option.c_str(), name) == 0; };
    std::optional<std::uint32_t> number;
    if (is("binPath=")) {
      config.binary_path = value;
      // A repeated option replaces the earlier one, so the flag follows the last binPath; an empty
      // word given as the path counts as none.
      have_path = !value.empty();
    } else if (is("DisplayName=")) {
      config.display_name = value;
    } else if (is("obj=")) {
      config.account = value;
    } else if (is("depend=")) {
      // Cleared first so that a second "depend=" replaces the list instead of extending it. Empty
      // items are dropped: "A//B/" gives A and B.
      config.dependencies.clear();
      std::istringstream items(value);
      for (std::string item; std::getline(items, item, '/');) {
        if (!item.empty()) config.dependencies.push_back(item);
      }
    } else if (is("start=") && (number = parse_named(start_types, value))) {
      config.start_type = *number;
    } else if (is("type=") && (number = parse_named(service_types, value))) {
      config.type = *number;
    } else if (is("error=") && (number = parse_named(error_controls, value))) {
      config.error_control = *number;
    } else {
      std::string text = "Invalid syntax: '";
      text.append(option).append(" ").append(value).append("' is not a create option.");
      return failure{text};
    }
  }
  // The program path is the one required option. Settings that were not given keep what
  // service_config starts with.
  if (!have_path) return failure{"Invalid syntax: create needs 'binPath= PROGRAM'."};
  return std::nullopt;
}

std::optional<failure> create(const std::vector<std::string>& arguments, console& io) {
  if (arguments.size() < 2) return failure{"Invalid syntax: create takes a service name and binPath=."};
  winenv::service_config config;
  // All options are checked before the manager is opened, so a typing error cannot leave a service
  // behind. Word 1 is taken as the name whatever it is: in "create binPath= x" the name is
  // "binPath=" and 'x' is reported as unexpected.
  if (auto problem = parse_create_options(arguments, config)) return problem;
  winenv::ServiceManager manager;
  if (auto problem = open_manager(winenv::sc_manager_all_access, manager)) return problem;
  winenv::Service service;
  // The handle is not used further; success of the call is all that is needed.
  const std::uint32_t code = winenv::create_service(manager, arguments[1], config, winenv::service_all_access, service);
  if (code != winenv::error_success) return service_failure("CreateService", code, arguments[1]);
  io.out << "[SC] CreateService SUCCESS\n";
  return std::nullopt;
}

std::optional<failure> remove(const std::vector<std::string>& arguments, console& io) {
  if (arguments.size() != 2) return failure{"Invalid syntax: delete takes one service name."};
  winenv::Service service;
  // Opening first means a missing service is reported as a failure of OpenService, not of
  // DeleteService.
  if (auto problem = open_named(arguments[1], winenv::service_delete, service)) return problem;
  const std::uint32_t code = winenv::delete_service(service);
  if (code != winenv::error_success) return service_failure("DeleteService", code, arguments[1]);
  io.out << "[SC] DeleteService SUCCESS\n";
  return std::nullopt;
}

}  // namespace

int run_winsc(const std::vector<std::string>& arguments, console& io) {
  // Usage on request is normal output with status 0; without arguments it is an error, with the
  // text on the error stream and status 1.
  if (arguments.empty() || arguments[0] == "/?" || arguments[0] == "-?" || arguments[0] == "--help") {
    (arguments.empty() ? io.err : io.out) << usage_text;
    return arguments.empty() ? 1 : 0;
  }
  const std::string& operation = arguments[0];
  std::optional<failure> problem;
  if (::strcasecmp(operation.c_str(), "query") == 0) {
    // The count is checked here because query_one and query_all do not see the argument list; the
    // other operations check it themselves.
    if (arguments.size() > 2) {
      problem = failure{"Invalid syntax: query takes at most one service name."};
    } else {
      problem = arguments.size() == 2 ? query_one(arguments[1], io) : query_all(io);
    }
  } else if (::strcasecmp(operation.c_str(), "qc") == 0) {
    problem = query_config(arguments, io);
  } else if (::strcasecmp(operation.c_str(), "create") == 0) {
    problem = create(arguments, io);
  } else if (::strcasecmp(operation.c_str(), "delete") == 0) {
    problem = remove(arguments, io);
  } else {
    problem = failure{"Invalid operation: '" + operation + "'. Type \"winsc /?\" for usage."};
  }
  if (!problem) return 0;
  io.err << "ERROR: " << problem->text << '\n';
  return 1;
}

}  // namespace winsc
