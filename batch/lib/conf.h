// The batch definition files: locating sysconf.cfg and usrconf.cfg, reading
// them into the batch settings, translating placeholders, and settling the
// batch log directory. Each step that fails has shown its message.
#pragma once

#include <string>

#include "execjob_request.h"

namespace batch {

// Resets the settings and fixes the placeholder values.
void setup_common();

// Reads one definition file (Windows path) into the settings: 0, or -1 when
// the file cannot be opened (no message) or a value is too long (ZVBT40004-E).
int load_config(const std::string& path);

// Translates the placeholders of one value against the current settings.
// A value that keeps growing (it refers to itself) is kept as it was.
std::string translate_value(const std::string& value);

// Checks that the system files exist, records the current directory and the
// user definition file paths in the request: 0 or -1.
int locate_config_files(execjob_request& request);

// setup_common, sysconf.cfg, usrconf.cfg when recorded, translation: 0, -1
// (system file failed) or -2 (user file failed).
int load_config_files(const execjob_request& request);

// The validated batch log directory (owned by the settings).
const std::string& rti_get_batch_log_directory();

}  // namespace batch
