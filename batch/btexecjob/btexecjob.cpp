/*
 * Starts a batch application on a running server and exits with the status reported for it. The
 * command line is first packed into an execjob_request; run_btexecjob then does the common
 * startup, looks for the server with find_server and sends it the request. Audit records frame the
 * work when auditing is enabled: a start record once the arguments are accepted, and a success or
 * failure record at the end, chosen by the exit status.
 */
#include "btexecjob.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "audit.h"
#include "catalogue.h"
#include "command_frame.h"
#include "message.h"
#include "request_pipe.h"
#include "server.h"
#include "settings.h"
#include "winenv/help_request.h"

namespace batch {
namespace {

constexpr const char* usage = "ZVBT55029-I Usage: btexecjob serverName [Java options ...] class-name [args ...]\n";
constexpr const char* too_long_message = "ZVBT55026-E The specified command parameter is too long.\n";
constexpr const char* start_message =
    "ZVBT55018-I The btexecjob command will now start. (server name = %s, directory storing the user-definition file "
    "= %s, process ID = %d)\n";
constexpr const char* stop_message =
    "ZVBT55019-I The btexecjob command was stopped. (process ID = %d, exit status = %d)\n";

// Appends one NUL-ended string to the argument area; false when it does not fit.
bool store(execjob_request& request, std::size_t& used, const std::string& text) {
  // The + 1 is the ending NUL, which is copied too, so the strings lie back to back. A string that
  // does not fit leaves the area and `used` unchanged.
  if (used + text.size() + 1 > sizeof request.arguments) return false;
  std::memcpy(request.arguments + used, text.c_str(), text.size() + 1);
  used += text.size() + 1;
  return true;
}

// Finds the server, trying batch.wait.server more times a second apart:
// 0 found, -1 failed (shown).
int find_server(const char* server, std::uint32_t& pid, winenv::Process& process) {
  // With a setting of 2 the server is looked up at most three times, with a sleep before the
  // second and third call. A negative answer ends the search at once, without the not-found
  // message.
  const int retries = rti_get_batch_wait_server();
  for (int call = 0; call <= retries; ++call) {
    if (call > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const int found = rti_get_server_pid(server, &pid, &process);
    if (found == 0) return 0;
    if (found < 0) return -1;
  }
  rti_print_message(stderr, msg::server_not_found, server);
  return -1;
}

}  // namespace

// Example: srv -Dk=v Main a b stores -Dk=v, Main, a and b in 6 + 5 + 2 + 2 = 15 bytes and sets the
// count to 4.
parse_result parse_execjob_arguments(const std::vector<std::string>& arguments, execjob_request& request,
                                     std::string* class_name) {
  if (arguments.size() < 2) return parse_result::usage;
  std::size_t used = 0;
  bool invalid = false;
  std::size_t i = 1;
  bool have_class = false;
  for (; i < arguments.size() && !have_class; ++i) {
    const std::string& argument = arguments[i];
    // The first argument without a leading dash is the class. The loop still increments i before
    // it ends, so the second loop starts just behind the class.
    if (argument.empty() || argument[0] != '-') {
      if (!store(request, used, argument)) return invalid ? parse_result::usage : parse_result::too_long;
      *class_name = argument;
      have_class = true;
    } else if (argument == "-classpath" || argument == "-cp") {
      if (!store(request, used, argument)) return invalid ? parse_result::usage : parse_result::too_long;
      if (i + 1 >= arguments.size()) return parse_result::usage;
      // A following argument with a dash is left for the next pass as an option of its own. Index
      // 0 of an empty string reads as NUL, so an empty path is stored as the value.
      if (arguments[i + 1][0] != '-') {
        if (!store(request, used, arguments[i + 1])) return invalid ? parse_result::usage : parse_result::too_long;
        ++i;
      }
    } else if (argument.rfind("-D", 0) == 0) {
      if (!store(request, used, argument)) return invalid ? parse_result::usage : parse_result::too_long;
    } else {
      // Scanning goes on so that the class name can still be found for the failure record. From
      // here on, running out of room is also reported as a usage error.
      invalid = true;
    }
  }
  if (!have_class || invalid) return parse_result::usage;
  for (; i < arguments.size(); ++i) {
    if (!store(request, used, arguments[i])) return parse_result::too_long;
  }
  request.argument_count = static_cast<std::int32_t>(arguments.size() - 1);
  return parse_result::ok;
}

int run_btexecjob(int argc, const char* const* argv) {
  // A help word alone is a question, not a server name: answered before
  // anything is bound, logged or audited.
  if (const auto asked = winenv::find_help_request(argc, argv); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, "btexecjob", usage);
  auditlog_manager* manager = rti_audit_init();
  if (manager == nullptr) rti_print_message(stderr, msg::audit_init_failed, "btexecjob(255)");
  auditlog_manager* audit = rti_enabled_audit_manager(manager);
  const std::string user = rti_audit_user(audit);
  execjob_request request{};
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string class_name;
  // Stays a failure unless the send changes it, so a usage error, a failed startup or a missing
  // server ends with status 1 and a failure record.
  int status = 1;
  winenv::Process server_process;
  const parse_result parsed = parse_execjob_arguments(arguments, request, &class_name);
  // Points into class_name, which must not change before the last audit record is written.
  const char* object = class_name.empty() ? "" : class_name.c_str();
  if (parsed != parse_result::ok) {
    rti_print_message(stderr, parsed == parse_result::usage ? usage : too_long_message);
  } else {
    if (audit != nullptr) {
      rti_audit_command_start("ZVBT54156-I", "StartStop", object, "Start", user.c_str(), "btexecjob", argc, argv);
    }
    const char* server = arguments[0].c_str();
    std::uint32_t pid = 0;
    if (rti_command_startup("btexecjob", request) == 0) {
      rti_print_message(stdout, start_message, server, rti_user_definition_directory(request).c_str(),
                        request.process_id);
      if (find_server(server, pid, server_process) == 0) {
        rti_send_execjob_message(server, request, &status, server_process);
        rti_print_message(stdout, stop_message, request.process_id, status);
      }
    }
  }
  server_process.close();
  if (audit != nullptr) {
    if (status == 0) {
      rti_audit_command_success("ZVBT54157-I", "StartStop", object, "Start", user.c_str(), "btexecjob");
    } else {
      rti_audit_command_failure("ZVBT54158-E", "StartStop", object, "Start", user.c_str(), "btexecjob");
    }
  }
  rti_command_end();
  return status;
}

}  // namespace batch
