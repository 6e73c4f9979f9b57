// The trace library (qlog2t.dll and qlog2sys.dll) as the batch commands bind
// it: found through the registry, loaded, and every entry point fetched by
// name. The calls return -100 when the library is not bound.
#pragma once

#include "qlog2.h"

namespace batch {

// Loads both modules and fetches the entry points: 0, or -1 after
// ZVBT40043-W (a module does not load) or ZVBT40016-E (an entry point is
// missing).
int rti_load_qloglib();
// Releases both modules.
void rti_free_qloglib();

int qlog_set_instance_lock_wait_time(QLOG2_INSTANCE instance, int milliseconds);
int qlog_create_instance(QLOG2_INSTANCE* instance, const QLOG2_FILE_SETTINGS* settings, const char* application,
                         int option);
int qlog_set_instance_shm_threshold(QLOG2_INSTANCE instance, int threshold);
int qlog_put_instance_with_id(QLOG2_INSTANCE instance, int message_type, const char* message_id, const char* text);
int qlog_delete_instance(QLOG2_INSTANCE instance);
// The library's last error code (all 32 bits; callers report the low 24).
int qlog_get_last_error();

}  // namespace batch
