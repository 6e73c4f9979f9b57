/*
 * Writes audit records through a library that is loaded at run time, so the commands also work
 * where it is absent. rti_audit_init binds the library and must come first: until then there is no
 * factory, and rti_audit_put answers 102. The public functions build a description and pass it
 * through command_kind, server_kind or fixed_kind to write, which fills the record and calls
 * rti_audit_put. The memory shortage record takes its own shorter way. The binding and the server
 * name are shared by the whole process through state().
 */
#include "audit.h"

#include <string>

#include "catalogue.h"
#include "home.h"
#include "message.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/library.h"
#include "winenv/path.h"

namespace batch {
namespace {

constexpr std::size_t max_path = 260;

// The process-wide binding. `attempted` records that loading was tried, not that it worked; a null
// `factory` is the sign that no manager can be had.
struct binding {
  bool attempted = false;
  winenv::Library library;
  rti_get_auditlog_manager_ex_fn factory = nullptr;
  std::string directory;
  bool factory_called = false;
  std::string server_name;
};

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialisation.
binding& state() {
  static binding b;
  return b;
}

auditlog_manager* manager() {
  binding& b = state();
  if (b.factory == nullptr) return nullptr;
  // The factory is handed the library directory on its first call and null on later ones. It is
  // called again for each record, so the flag has to outlive a single call.
  const char* directory = b.factory_called ? nullptr : b.directory.c_str();
  b.factory_called = true;
  return b.factory(directory);
}

// <home>\common\lib, the program lying in <home>\<a>\<b>\<c>\.
std::string library_directory() {
  std::string path = winenv::module_file_name();
  if (path.empty()) {
    rti_print_message(stderr, msg::audit_system_call_error, "GetModuleFileName", "btauditlog(66)",
                      static_cast<int>(winenv::last_error()));
  }
  // Cut to the path limit before the folders are taken off. The four passes remove the file name
  // and then three folders: from <home>\a\b\c\x.exe they leave <home>. An empty module path gives
  // \common\lib.
  if (path.size() > max_path) path.resize(max_path);
  for (int pass = 0; pass < 4 && !path.empty(); ++pass) path = parent_of(path);
  return path + "\\common\\lib";
}

void bind() {
  binding& b = state();
  b.directory = library_directory();
  std::string file = b.directory + "\\auditlog.dll";
  if (file.size() > max_path) file.resize(max_path);
  // The full path is loaded if the file exists; if it is missing or does not load, the bare name
  // leaves the choice to the system's library search.
  if (winenv::get_file_attributes(file) != winenv::invalid_file_attributes) b.library = winenv::load_library(file);
  if (!b.library) b.library = winenv::load_library("auditlog.dll");
  if (!b.library) {
    // The warning names the full path even though the bare name was tried last.
    rti_print_message(stderr, msg::audit_library_not_loaded, file.c_str());
  } else {
    b.factory = reinterpret_cast<rti_get_auditlog_manager_ex_fn>(
        winenv::get_proc_address(b.library, "rti_get_auditlog_manager_ex"));
    if (b.factory == nullptr) {
      rti_print_message(stderr, msg::audit_system_call_error, "GetProcAddress", "auditlog_wrapper(165)",
                        static_cast<int>(winenv::last_error()));
    }
  }
  // Set after failures as well, so a missing library is searched for and warned about once per
  // process rather than at each rti_audit_init.
  b.attempted = true;
}

// What sets one record kind apart: `result` goes into the record, while `tag` and `position`
// appear just in the warning when the write fails.
struct kind {
  const char* result;
  const char* tag;
  int position;  // source position of the write
};

// The record holds bare pointers, so the strings behind them must live until rti_audit_put
// returns; the description does, being the caller's object.
int write(const kind& k, const char* message_id, const char* category, const char* object, const char* operation,
          const std::string& description) {
  audit_record record;
  audit_record_init(&record);
  record.message_id = message_id;
  record.category = category;
  record.result = k.result;
  record.object = object;
  record.operation = operation;
  record.description = description.c_str();
  const int result = rti_audit_put(&record);
  // 100 means the settings filter this message out, which counts as success. Without a manager the
  // result is 102, so each attempted record prints a warning and gives -1.
  if (result == 0 || result == 100) return 0;
  // The position is a fixed number from the kind, not the line of this code: the start kind with
  // 445 gives btauditlog(445). Keep the numbers when code moves, since they are part of the
  // message text.
  const std::string details = "btauditlog(" + std::to_string(k.position) + ")";
  rti_print_message(stderr, msg::audit_output_failed, k.tag, details.c_str(), result);
  return -1;
}

// Turns null into an empty string, because building a std::string from a null pointer is
// undefined.
std::string text(const char* value) { return value != nullptr ? value : ""; }

// The command kinds: the object and user default to empty strings.
int command_kind(const kind& k, const char* message_id, const char* category, const char* object, const char* operation,
                 const char* command, const std::string& description) {
  // A null command is refused without a warning, unlike a failed write, which returns the same -1
  // but prints one.
  if (command == nullptr) return -1;
  return write(k, message_id, category, object != nullptr ? object : "", operation, description);
}

int server_kind(const kind& k, const char* message_id, const char* category, const char* operation, const char* command,
                const std::string& description) {
  if (command == nullptr) return -1;
  // The object is the stored server name; the object argument of the public server-side functions
  // is ignored.
  return write(k, message_id, category, state().server_name.c_str(), operation, description);
}

int fixed_kind(const kind& k, const char* message_id, const char* operation, const std::string& description) {
  return write(k, message_id, "StartStop", state().server_name.c_str(), operation, description);
}

// Drops the int result to fit the hook's signature.
void memory_shortage_record() { rti_audit_memory_shortage(); }

}  // namespace

// The first call binds; later calls skip that and just ask the factory for the manager again.
auditlog_manager* rti_audit_init() {
  if (!state().attempted) {
    bind();
    // From here on rti_memory_shortage can leave an audit record. The hook is installed even if
    // binding failed; the record function then finds no manager and returns 1.
    rti_memory_shortage_audit_hook = memory_shortage_record;
  }
  return manager();
}

// The checks run from the outside in: record, manager, logger, then target. The logger is asked
// about the message ID before anything is written, so a filtered record never reaches put_record.
int rti_audit_put(const audit_record* record) {
  if (record == nullptr) return 101;
  auditlog_manager* m = manager();
  if (m == nullptr) return 102;
  auditlog_logger* logger = m->ops->get_logger(m, "QRT");
  if (logger == nullptr) return 103;
  if (logger->ops->is_output_target(logger, record->message_id) != 1) return 100;
  return logger->ops->put_record(logger, record);
}

// Sets the name for later server-side records. Until it is called they carry an empty object and
// read "The server () ...".
void rti_audit_set_server_name(const char* server) { state().server_name = text(server); }

int rti_audit_command_start(const char* message_id, const char* category, const char* object, const char* operation,
                            const char* user, const char* command, int argc, const char* const* argv) {
  // Checked here as well as in command_kind, because the null pointer would otherwise be appended
  // to a string first.
  if (command == nullptr) return -1;
  std::string description = text(user) + " executed the command (" + command;
  // Starts at 1 because `command` stands in for argv[0]. With user root, command btkilljob and the
  // argument srv, the text is "root executed the command (btkilljob srv)."
  for (int i = 1; i < argc; ++i) description += " " + text(argv[i]);
  description += ").";
  return command_kind({"Occurrence", "start", 445}, message_id, category, object, operation, command, description);
}

int rti_audit_command_success(const char* message_id, const char* category, const char* object, const char* operation,
                              const char* user, const char* command) {
  // text() guards the command because this description is built before command_kind gets to check
  // it for null.
  return command_kind({"Success", "stop", 548}, message_id, category, object, operation, command,
                      "The command (" + text(command) + ") executed by " + text(user) + " was successful.");
}

int rti_audit_command_failure(const char* message_id, const char* category, const char* object, const char* operation,
                              const char* user, const char* command) {
  return command_kind({"Failure", "error", 651}, message_id, category, object, operation, command,
                      "An attempt by " + text(user) + " to execute the command (" + text(command) + ") has failed.");
}

int rti_audit_command_timeout(const char* message_id, const char* category, const char* object, const char* operation,
                              const char* user, const char* command) {
  return command_kind({"Occurrence", "timeout", 754}, message_id, category, object, operation, command,
                      "A timeout occurred for the command (" + text(command) + ") executed by " + text(user) + ".");
}

int rti_audit_request_received(const char* message_id, const char* category, const char*, const char* operation,
                               const char*, const char* command) {
  return server_kind(
      {"Occurrence", "receive", 852}, message_id, category, operation, command,
      "The server (" + state().server_name + ") received a request from the command (" + text(command) + ").");
}

int rti_audit_reply_sent(const char* message_id, const char* category, const char*, const char* operation, const char*,
                         const char* command) {
  return server_kind({"Success", "reply", 950}, message_id, category, operation, command,
                     "The server (" + state().server_name + ") replied to the command (" + text(command) + ").");
}

int rti_audit_reply_failed(const char* message_id, const char* category, const char*, const char* operation,
                           const char*, const char* command) {
  return server_kind({"Failure", "send_failure", 1048}, message_id, category, operation, command,
                     "An attempt by the server (" + state().server_name + ") to send the response to the command (" +
                         text(command) + ") has failed.");
}

int rti_audit_server_stopped(const char* message_id, const char* category, const char*, const char* operation,
                             const char* user, const char* command) {
  // The description names the user who started the server; `command` is needed just for the null
  // check in server_kind.
  return server_kind({"Success", "server_stop_successfully", 1142}, message_id, category, operation, command,
                     "The server (" + state().server_name + ") started by " + text(user) + " stopped successfully.");
}

int rti_audit_server_stopped_abnormally(const char* message_id, const char* category, const char*,
                                        const char* operation, const char* user, const char* command) {
  return server_kind({"Failure", "server_stop_abnormally", 1240}, message_id, category, operation, command,
                     "The server (" + state().server_name + ") started by " + text(user) + " stopped abnormally.");
}

int rti_audit_application_start_received() {
  return fixed_kind({"Occurrence", "batch_execjob_receive", 1330}, "ZVBT54159-I", "Start",
                    "The server (" + state().server_name + ") received a start request for the batch application.");
}

int rti_audit_application_ended() {
  return fixed_kind({"Success", "batch_execjob_success", 1420}, "ZVBT54160-I", "Start",
                    "The batch application started by the server (" + state().server_name + ") ended normally.");
}

int rti_audit_application_failed() {
  return fixed_kind({"Failure", "batch_execjob_failure", 1510}, "ZVBT54161-E", "Start",
                    "The batch application started by the server (" + state().server_name + ") ended abnormally.");
}

int rti_audit_application_stop_received() {
  return fixed_kind({"Occurrence", "batch_canceljob_receive", 1600}, "ZVBT54165-I", "Stop",
                    "The server (" + state().server_name + ") received a stop request for the batch application.");
}

int rti_audit_application_stopped() {
  return fixed_kind({"Success", "batch_canceljob_success", 1690}, "ZVBT54166-I", "Stop",
                    "The batch application started by the server (" + state().server_name + ") was stopped.");
}

int rti_audit_application_stop_failed() {
  return fixed_kind(
      {"Failure", "batch_canceljob_failure", 1780}, "ZVBT54167-E", "Stop",
      "An attempt to stop the batch application started by the server (" + state().server_name + ") has failed.");
}

// Avoids write(), which takes its description as a std::string: here literals fill the record and
// the warning, so this function builds no string while memory is short.
int rti_audit_memory_shortage() {
  auditlog_manager* m = manager();
  // With output switched off this returns 1 quietly, whereas the other kinds go straight to
  // rti_audit_put.
  if (m == nullptr || m->ops->is_output_enabled(m) != 1) return 1;
  audit_record record;
  audit_record_init(&record);
  record.message_id = "ZVBT54155-E";
  record.category = "Failure";
  record.result = "Failure";
  // Left null, not empty as in the command kinds; the audit log shows it as null.
  record.object = nullptr;
  record.operation = "Occur";
  record.description = "A memory shortage occurred.";
  const int result = rti_audit_put(&record);
  if (result == 0 || result == 100) return 0;
  rti_print_message(stderr, msg::audit_output_failed, "memory_shortage", "btauditlog(1889)", result);
  return -1;
}

}  // namespace batch
