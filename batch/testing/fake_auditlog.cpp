// Stand-ins for auditlog.dll. Built plain, it writes records to
// $FAKE_AUDIT_FILE as "id|object|description" lines and put_record returns
// $FAKE_AUDIT_PUT_RESULT (0 by default); built with NO_FACTORY it exports no
// factory at all.
#include <cstdio>
#include <cstdlib>

#include "auditlog.h"

#ifndef NO_FACTORY
namespace {

int enabled(auditlog_manager*) { return 1; }
const char* user(auditlog_manager*) { return "fakeuser"; }
int target(auditlog_logger*, const char*) { return 1; }

int put(auditlog_logger*, const audit_record* record) {
  if (const char* path = std::getenv("FAKE_AUDIT_FILE")) {
    if (std::FILE* file = std::fopen(path, "a")) {
      std::fprintf(file, "%s|%s|%s\n", record->message_id, record->object != nullptr ? record->object : "(null)",
                   record->description);
      std::fclose(file);
    }
  }
  const char* result = std::getenv("FAKE_AUDIT_PUT_RESULT");
  return result != nullptr ? std::atoi(result) : 0;
}

const auditlog_logger_ops logger_ops{target, put};
auditlog_logger logger{&logger_ops};
auditlog_logger* get_logger(auditlog_manager*, const char*) { return &logger; }
const auditlog_manager_ops manager_ops{enabled, get_logger, user};
auditlog_manager manager{&manager_ops};

}  // namespace

extern "C" AUDITLOG_API auditlog_manager* rti_get_auditlog_manager_ex(const char*) { return &manager; }
#else
extern "C" AUDITLOG_API int auditlog_placeholder(void) { return 0; }
#endif
