// The start-up and end steps that btexecjob and btkilljob share.
#pragma once

#include <string>

#include "auditlog.h"
#include "execjob_request.h"

namespace batch {

// The audit manager when audit output is on, else null.
auditlog_manager* rti_enabled_audit_manager(auditlog_manager* manager);
// The user name the audit records name ("" without a manager).
std::string rti_audit_user(auditlog_manager* manager);

// From the EJB home to the opened logs: trace library and lock wait, the
// process id in the request, definition files, the batch log directory
// (which must exist) and the two logs of `application`. 0, or -1 after the
// messages.
int rti_command_startup(const char* application, execjob_request& request);

// Deletes the logs, releases the trace library and the settings.
void rti_command_end();

// The user definition directory as the start message names it.
std::string rti_user_definition_directory(const execjob_request& request);

}  // namespace batch
