/*
 * Stops a batch server, first by request and then, if the send reports a negative result, by
 * force. stop_server looks the server up once and keeps its process handle, which both the request
 * and force_stop work on. run_btkilljob wraps this in the audit records and turns the outcome into
 * the exit status.
 */
#include "btkilljob.h"

#include <string>

#include "audit.h"
#include "catalogue.h"
#include "command_frame.h"
#include "message.h"
#include "request_pipe.h"
#include "server.h"
#include "winenv/help_request.h"

namespace batch {
namespace {

constexpr const char* usage = "ZVBT55030-I Usage: btkilljob serverName\n";
constexpr const char* start_message = "ZVBT55027-I The btkilljob command will now start. (server name = %s)\n";
constexpr const char* stopped_message = "ZVBT55028-I The btkilljob command was stopped. (server name = %s)\n";
constexpr const char* forced_message =
    "ZVBT55020-I The batch server will now be forcibly stopped. (server name = %s)\n";
constexpr const char* forced_failed =
    "ZVBT55040-E An attempt to perform a forced stop of the batch server has failed. (server name = %s)\n";

// Terminates the server and waits until it has ended: 1, or 2 on failure.
int force_stop(const char* server, std::uint32_t pid, winenv::Process& process) {
  rti_print_message(stdout, forced_message, server);
  if (rti_force_stop_server(process) != 0) {
    rti_print_message(stderr, forced_failed, server);
    return 2;
  }
  for (;;) {
    const int down = rti_check_process_down(process, pid, server);
    // 0 means the end of the process is not yet settled, so it is checked again; 1 means it is
    // down, and other values count as a failed stop.
    if (down == 0) continue;
    if (down == 1) {
      rti_print_message(stdout, stopped_message, server);
      return 1;
    }
    rti_print_message(stderr, forced_failed, server);
    return 2;
  }
}

// Returns the command's exit status. Startup has to succeed before the server is looked up.
int stop_server(const char* server, execjob_request& request, winenv::Process& process) {
  if (rti_command_startup("btkilljob", request) != 0) return 2;
  rti_print_message(stdout, start_message, server);
  std::uint32_t pid = 0;
  const int found = rti_get_server_pid(server, &pid, &process);
  if (found != 0) {
    // Just the result 1 is reported as not found here; other failures return 2 without a message
    // from this function.
    if (found == 1) rti_print_message(stderr, msg::server_not_found, server);
    return 2;
  }
  const int sent = rti_send_killjob_message(server, request, process);
  if (sent == 0) {
    rti_print_message(stdout, stopped_message, server);
    return 0;
  }
  // The sign decides: a positive result gives up with 2 and leaves the server running, while a
  // negative one goes on to the forced stop.
  if (sent > 0) return 2;
  return force_stop(server, pid, process);
}

}  // namespace

int run_btkilljob(int argc, const char* const* argv) {
  // A help word alone is a question, not a server name: answered before
  // anything is bound, logged or audited.
  if (const auto asked = winenv::find_help_request(argc, argv); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, "btkilljob", usage);
  auditlog_manager* manager = rti_audit_init();
  if (manager == nullptr) rti_print_message(stderr, msg::audit_init_failed, "btkilljob(76)");
  auditlog_manager* audit = rti_enabled_audit_manager(manager);
  const std::string user = rti_audit_user(audit);
  execjob_request request{};
  winenv::Process process;
  int status = 2;
  // Set before the count is checked, so that a call with too many arguments still names its first
  // one in the failure record.
  const char* server = argc >= 2 ? argv[1] : "";
  if (argc != 2) {
    rti_print_message(stderr, usage);
  } else {
    if (audit != nullptr) {
      rti_audit_command_start("ZVBT54162-I", "StartStop", server, "Stop", user.c_str(), "btkilljob", argc, argv);
    }
    status = stop_server(server, request, process);
  }
  process.close();
  if (audit != nullptr) {
    // A forced stop returns 1 and is therefore recorded as a failure, although the server has
    // ended.
    if (status == 0) {
      rti_audit_command_success("ZVBT54163-I", "StartStop", server, "Stop", user.c_str(), "btkilljob");
    } else {
      rti_audit_command_failure("ZVBT54164-W", "StartStop", server, "Stop", user.c_str(), "btkilljob");
    }
  }
  rti_command_end();
  return status;
}

}  // namespace batch
