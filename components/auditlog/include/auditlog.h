/* The audit-log library: one factory, then tables of operations that take
 * their object as first argument. auditlog.conf beside the library file
 * switches output on, names the target message ids and the output file.
 *
 * audit_record keeps the order of its 21 fields; text fields are pointers,
 * the reserved words 32-bit integers (13 and 15 are -1, the others 0). */
#ifndef AUDITLOG_H
#define AUDITLOG_H

#include <stdint.h>

#if defined(__GNUC__)
#define AUDITLOG_API __attribute__((visibility("default")))
#else
#define AUDITLOG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct audit_record {
  const char* message_id;
  const char* category;
  const char* result;
  int32_t reserved3;
  const char* object;
  const char* operation;
  int32_t reserved6_19[14]; /* words 6 to 19: 13 and 15 are -1 */
  const char* description;
} audit_record;

typedef struct auditlog_manager auditlog_manager;
typedef struct auditlog_logger auditlog_logger;

struct auditlog_manager_ops {
  int (*is_output_enabled)(auditlog_manager* manager);
  auditlog_logger* (*get_logger)(auditlog_manager* manager, const char* component);
  const char* (*get_user_name)(auditlog_manager* manager);
};

struct auditlog_manager {
  const struct auditlog_manager_ops* ops;
};

struct auditlog_logger_ops {
  int (*is_output_target)(auditlog_logger* logger, const char* message_id);
  int (*put_record)(auditlog_logger* logger, const audit_record* record);
};

struct auditlog_logger {
  const struct auditlog_logger_ops* ops;
};

/* The first call passes the folder that holds the library, later calls null;
 * every call returns the same manager (null when it cannot be made). */
typedef auditlog_manager* (*rti_get_auditlog_manager_ex_fn)(const char* dir);
AUDITLOG_API auditlog_manager* rti_get_auditlog_manager_ex(const char* dir);

/* Fills the reserved words as every record has them. */
static inline void audit_record_init(audit_record* record) {
  int i;
  record->message_id = 0;
  record->category = 0;
  record->result = 0;
  record->reserved3 = 0;
  record->object = 0;
  record->operation = 0;
  for (i = 0; i < 14; ++i) record->reserved6_19[i] = 0;
  record->reserved6_19[13 - 6] = -1;
  record->reserved6_19[15 - 6] = -1;
  record->description = 0;
}

#ifdef __cplusplus
}
#endif

#endif
