// pmxserveredit: the command line, the run and its audit records.
#include "pmxserveredit.h"

#include <apr_general.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "audit_record.h"
#include "server_names.h"
#include "server_ops.h"
#include "web_support.h"
#include "winenv/help_request.h"

namespace web {
namespace {

constexpr const char* usage_text =
    "Usage: pmxserveredit {-add|-check|-delete} servername\n"
    " -add         : A server resource is added.\n"
    " -check       : A server resource is checked.\n"
    " -delete      : A server resource is deleted.\n"
    " servername   : The directory name which stores a resource.\n";

// One row per option: the table ties the command-line word to the handler and to the words and ids
// of its audit records, so a new operation needs only a new row.
struct operation {
  const char* option;
  const char* name;  // the audit operation
  const char* verb;
  // Appended to the verb for the success record: "create" + "d" gives "created", "check" + "ed"
  // gives "checked".
  const char* past_suffix;
  const char* begin_id;
  const char* success_id;
  const char* failure_id;
  int (*run)(const server_paths&);
};

// server_add takes a second, defaulted parameter, so its address does not fit the one-argument
// pointer in the table; this wrapper supplies the default.
int add(const server_paths& paths) { return server_add(paths); }

constexpr operation operations[] = {
    {"-add", "Add", "create", "d", "ZVHS10601-I", "ZVHS10602-I", "ZVHS10603-E", add},
    {"-delete", "Delete", "delete", "d", "ZVHS10604-I", "ZVHS10605-I", "ZVHS10606-E", server_delete},
    {"-check", "Refer", "check", "ed", "ZVHS10607-I", "ZVHS10608-I", "ZVHS10609-E", server_check},
};

// Windows file names hold no control characters, so a name with a tab or a
// line end could never become the server's directory.
bool has_control_character(const std::string& name) {
  // The bytes are read as unsigned: as negative chars, those from 0x80 up would fall below 0x20
  // and every non-ASCII name would be refused.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Null means a usage error, and `name` may already be filled then, so callers must test the result
// first. The option must match exactly, including case.
const operation* check_arguments(int argc, const char* const* argv, std::string& name) {
  if (argc != 3) return nullptr;
  const operation* chosen = nullptr;
  for (const auto& op : operations) {
    if (std::strcmp(argv[1], op.option) == 0) chosen = &op;
  }
  if (chosen == nullptr) return nullptr;
  // Trimmed before the checks, so blanks around the name do not count towards the 128 bytes and a
  // name of blanks alone is refused as empty.
  name = conf_trim(argv[2]);
  if (name.empty() || name.size() > 128 || conf_name_ok(name) == 0 || has_control_character(name)) return nullptr;
  // Compared without whitespace and in any case, because the service name is formed without
  // whitespace too: "velmora web server" is refused like "VelmoraWebServer".
  if (::strcasecmp(conf_strip_space(name).c_str(), "VelmoraWebServer") == 0) return nullptr;
  return chosen;
}

void write_record(const operation& op, const std::string& server, const char* id, audit_result result,
                  const std::string& description) {
  write_audit_record({id, result, server, op.name, description});
}

// Opens the quote around the server name; each record text that uses it has to close it.
const std::string tail = " the environment of the Web server '";

void record_begin(const operation& op, const std::string& server) {
  write_record(op, server, op.begin_id, audit_result::occurrence,
               audit_user_text() + " will now " + op.verb + tail + server + "' by using the pmxserveredit.");
}

// An incomplete server still counts as success here: the check itself ran to its end. The exit
// status keeps the difference, 5 instead of 0.
void record_end(const operation& op, const std::string& server, int status) {
  if (status == server_ok || status == server_incomplete) {
    write_record(op, server, op.success_id, audit_result::success,
                 audit_user_text() + " successfully " + op.verb + op.past_suffix + tail + server +
                     "' by using the pmxserveredit.");
    return;
  }
  write_record(op, server, op.failure_id, audit_result::failure,
               "An attempt by " + audit_user_text() + " to " + op.verb + tail + server +
                   "' by using the pmxserveredit has failed.");
}

int run(int argc, const char* const* argv) {
  // Comes before the argument check, which would turn down a help request for not having exactly
  // three arguments.
  if (const auto asked = winenv::find_help_request(argc, argv); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, "pmxserveredit", usage_text);
  std::string name;
  const operation* op = check_arguments(argc, argv, name);
  if (op == nullptr) {
    std::fputs(usage_text, stderr);
    return server_usage;
  }
  const auto install = web_install_paths();
  if (!install) {
    std::fprintf(stderr, "%s: GetModuleFileName failed\n", system_message_text().c_str());
    return server_registry_failed;
  }
  const server_paths paths = make_server_paths(install->server_root, name);
  // Tested before the begin record and before any change, so a name that is too long leaves
  // nothing to undo.
  if (std::string too_long; !server_paths_fit(paths, too_long)) {
    report_cannot(op->verb, too_long, "path", std::strerror(ENAMETOOLONG));
    return server_file_failed;
  }
  // APR must be initialized before the pool is created. It gets the addresses of argc and argv and
  // may replace both; `name` is already a copy and neither is read again.
  apr_app_initialize(&argc, &argv, nullptr);
  std::atexit(apr_terminate);
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  // Without the audit library the run stops here, before the server is touched, so no operation
  // goes unrecorded for want of it.
  if (audit_bind(pool, *install) != 0) return server_registry_failed;

  record_begin(*op, paths.name);
  const int status = op->run(paths);
  // Other statuses get no closing line, since the operation has already reported its failure.
  if (status == server_ok) std::fputs("pmxserveredit: completed\n", stderr);
  if (status == server_incomplete) std::fputs("pmxserveredit: uncompleted\n", stderr);
  record_end(*op, paths.name, status);
  return status;
}

}  // namespace

int run_pmxserveredit(int argc, const char* const* argv) {
  // Strings are built throughout the run, so running out of memory can surface anywhere; it
  // becomes status 3 here instead of ending the process.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    report_malloc_failed();
    return server_out_of_memory;
  }
}

}  // namespace web
