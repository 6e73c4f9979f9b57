// The run log RVPUTILDLL.LOG: one file per run beside the program, created
// anew at start, written with CR LF line ends and readable by others while
// the program runs. One process-wide handle; every write does nothing while
// no log is open, and write failures are ignored.
//
// Lines are formatted with printf rules and written whole, however long.
#pragma once

#include <string_view>

#include "winenv/file.h"

namespace rvputil {

// Creates the log (replacing an old one) and writes the start banner.
// Returns false, leaving no log open, when the file cannot be created.
bool open_run_log(std::string_view path);

// Writes the end banner and closes the log; false when none was open.
bool close_run_log();

// The open log, for the unpatch libraries that write to it too; null when
// none is open.
winenv::File* run_log_file();

void log_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text, a blank, the local date and time "yyyy/mm/dd hh:mm:ss" and CR LF.
void log_timestamped(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Banners around a section of work ("UNINSTALL", "Remove backup").
void log_section_start(std::string_view name);
void log_section_end(std::string_view name);

// "ERROR:<system text>:<path>:<label>:ERROR CODE=<n>" for the calling
// thread's last error; nothing when that is 0 or the label is null. A null
// path, and a code without system text, are written as "(null)".
void log_system_error(const char* label, const char* path);

}  // namespace rvputil
