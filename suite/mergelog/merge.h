// Merging one log file into the work file: each line with (or continuing)
// a time stamp in the range becomes one merge record
//   time stamp TAB order TAB file name TAB sequence TAB line text
// ended by CR LF.
#pragma once

#include <string>

#include "byte_source.h"
#include "configuration.h"

namespace mergelog {

enum class merge_result { done, skipped, fatal };

merge_result merge_file(const std::string& path, const merge_target& target, const run_context& context);

// Tells on the console and in the log that a compressed file's text ended
// at damage: which file, and where.
void report_damage(const std::string& path, const damage_point& where);

// The record of a line (without its line end), at most 8190 characters.
std::string merge_record(const std::string& time_stamp, int order, const std::string& file_name, long long sequence,
                         const std::string& line);

}  // namespace mergelog
