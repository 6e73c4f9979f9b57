// The audit records the web server tools write: category
// "ConfigurationAccess", one record when an operation begins and one when it
// ends, through the audit binding of web_support.h. What the tools tell
// apart (message ids, object, operation, the description's words) stays
// theirs; how a record is filled in and handed over is here, once.
#pragma once

#include <string>

namespace web {

// The record's result field.
enum class audit_result { occurrence, success, failure };

struct audit_entry {
  const char* message_id;  // "ZVHS10501-I", ...
  audit_result result;
  std::string object;       // what was worked on: "rovedo.conf", a server name
  const char* operation;    // "Update", "Refer", "Add", "Delete"
  std::string description;  // the sentence for the reader of the log
};

// Writes the record when audit output is on, else nothing. A failure goes
// through the pending slot and is written at once (audit_set_pending, then
// audit_flush_pending); the others are put directly. The texts are copied
// into the audit pool.
void write_audit_record(const audit_entry& entry);

// The user the audit library names for this process, "(null)" when it names
// none (no library, or the library knows no user).
std::string audit_user_text();

}  // namespace web
