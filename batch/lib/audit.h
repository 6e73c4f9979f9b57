// Audit records of the batch commands through auditlog.dll: binding the
// library once per process, and one function per record kind. Audit output
// never changes a command's result; failures are warnings.
#pragma once

#include "auditlog.h"

namespace batch {

// Binds the library on the first call (<home>\common\lib\auditlog.dll, else
// the bare name) and returns the manager, or null.
auditlog_manager* rti_audit_init();

// 0 written, 100 not a target, 101 no record, 102 no manager, 103 no logger,
// or put_record's error code.
int rti_audit_put(const audit_record* record);

// The server name used as the object of the server-side kinds.
void rti_audit_set_server_name(const char* server);

// Command kinds: 0, or -1 (no command name, or the write failed: ZVBT40067-W).
int rti_audit_command_start(const char* message_id, const char* category, const char* object, const char* operation,
                            const char* user, const char* command, int argc, const char* const* argv);
int rti_audit_command_success(const char* message_id, const char* category, const char* object, const char* operation,
                              const char* user, const char* command);
int rti_audit_command_failure(const char* message_id, const char* category, const char* object, const char* operation,
                              const char* user, const char* command);
int rti_audit_command_timeout(const char* message_id, const char* category, const char* object, const char* operation,
                              const char* user, const char* command);
int rti_audit_request_received(const char* message_id, const char* category, const char* object, const char* operation,
                               const char* user, const char* command);
int rti_audit_reply_sent(const char* message_id, const char* category, const char* object, const char* operation,
                         const char* user, const char* command);
int rti_audit_reply_failed(const char* message_id, const char* category, const char* object, const char* operation,
                           const char* user, const char* command);
int rti_audit_server_stopped(const char* message_id, const char* category, const char* object, const char* operation,
                             const char* user, const char* command);
int rti_audit_server_stopped_abnormally(const char* message_id, const char* category, const char* object,
                                        const char* operation, const char* user, const char* command);

// Fixed kinds: 0 or -1.
int rti_audit_application_start_received();
int rti_audit_application_ended();
int rti_audit_application_failed();
int rti_audit_application_stop_received();
int rti_audit_application_stopped();
int rti_audit_application_stop_failed();

// 1 nothing written (no manager, or output off), 0 written or not a target,
// -1 the write failed.
int rti_audit_memory_shortage();

}  // namespace batch
