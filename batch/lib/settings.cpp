/*
 * Keeps the one batch_settings record of the process behind an accessor, from which the getters
 * read the current field on each call, so they return the defaults until the record is filled.
 */
#include "settings.h"

namespace batch {

batch_settings& rti_settings() {
  static batch_settings settings;
  return settings;
}

bool rti_get_batch_log_stdout_enabled() { return rti_settings().batch_log_stdout_enabled; }
int rti_get_batch_log_message_filesize() { return rti_settings().batch_log_message_filesize; }
int rti_get_batch_log_message_filenum() { return rti_settings().batch_log_message_filenum; }
int rti_get_batch_log_maintenance_filesize() { return rti_settings().batch_log_maintenance_filesize; }
int rti_get_batch_log_maintenance_filenum() { return rti_settings().batch_log_maintenance_filenum; }
int rti_get_batch_log_lock_retry_count() { return rti_settings().batch_log_lock_retry_count; }
int rti_get_batch_log_lock_interval() { return rti_settings().batch_log_lock_interval; }
int rti_get_batch_wait_server() { return rti_settings().batch_wait_server; }

// Assigning a fresh record restores defaults, such as 2 for batch_log_message_filenum, while
// references from rti_settings stay valid.
void rti_release_settings() { rti_settings() = batch_settings{}; }

}  // namespace batch
