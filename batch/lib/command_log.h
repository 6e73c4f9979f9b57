// The two command logs of the batch commands, kept through the trace
// library: btmessage (every catalogue message) in the batch log directory and
// btmaintenance (low-level details) in its RT\maintenance folder.
#pragma once

#include <string>

namespace batch {

// Applies batch.log.lockRetryCount x batch.log.lockInterval as the log lock
// wait (3000 with two warnings when the product is out of range).
void rti_set_lock_wait_time();

// Creates a trace-library instance in *slot: 0, -100 when the slot is
// filled, else the library's result (ZVBT55042-E shown, *error_code set).
int rti_create_logger_instance(void** slot, const char* application, const std::string& directory, const char* prefix,
                               int file_size, int file_count, int option, int* error_code);

// Deletes the instance of a slot; a failure goes to the maintenance log.
void rti_delete_logger_instance(void** slot, const char* details);

// Opens both logs for the command `application` in the (checked) batch log
// directory: 0, or -1 after the messages.
int rti_open_command_logs(const char* application, const std::string& directory);

// Deletes the maintenance instance, then the message instance.
void rti_close_command_logs();

}  // namespace batch
