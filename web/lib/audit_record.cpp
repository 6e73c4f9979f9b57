/*
 * Fills the audit binding's record from an audit_entry and hands it over by one of two routes,
 * chosen by the result. Nothing is copied into the pool while audit output is off.
 */
#include "audit_record.h"

#include <apr_strings.h>

#include "auditlog.h"
#include "web_support.h"

namespace web {
namespace {

const char* result_text(audit_result result) {
  switch (result) {
    case audit_result::occurrence:
      return "Occurrence";
    case audit_result::success:
      return "Success";
    case audit_result::failure:
      // Leaves the switch for the final return, which also serves values outside the enumeration.
      break;
  }
  return "Failure";
}

}  // namespace

void write_audit_record(const audit_entry& entry) {
  if (!audit_enabled()) return;
  audit_record record;
  audit_record_init(&record);
  // Passed on as a bare pointer, like `operation`, so the caller's text must outlive the record's
  // use.
  record.message_id = entry.message_id;
  record.category = "ConfigurationAccess";
  record.result = result_text(entry.result);
  record.object = apr_pstrdup(audit_text_pool(), entry.object.c_str());
  record.operation = entry.operation;
  record.description = apr_pstrdup(audit_text_pool(), entry.description.c_str());
  if (entry.result == audit_result::failure) {
    audit_set_pending(&record);
    audit_flush_pending();
  } else {
    audit_put(&record);
  }
}

std::string audit_user_text() {
  const char* user = audit_user_name();
  return user != nullptr ? user : "(null)";
}

}  // namespace web
