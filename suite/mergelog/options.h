// The command line of nuvixmergelog and its time range.
//
//   nuvixmergelog [/logconfs FileNames] [/dateconf FileName] /file FileName
//                 [/timerange Range] [/envconf FileName] [/logdir DirectoryName]
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "winenv/time.h"

namespace mergelog {

// Bounds are "YYYY/MM/DD\thh:mm:ss.mmm" texts, compared byte by byte.
struct time_range {
  std::string start;
  std::string end;
};

inline const std::string earliest_start = "1970/01/02\t00:00:00.000";
inline const std::string latest_end = "2037/12/31\t23:59:59.999";

struct options {
  std::string output_file;
  std::string date_configuration = "./base/sample/tools/mergelog/conf/dateformat.conf";
  std::optional<std::string> variable_configuration;
  std::optional<std::string> log_directory;
  std::vector<std::string> configuration_patterns{"./base/sample/tools/mergelog/conf/*mergelog.conf"};
  time_range range;
};

enum class parse_outcome { ok, invalid, failed };

enum class range_outcome { ok, form_error, value_error };

// Parses a /timerange value against `today` (the local date when parsed).
range_outcome parse_time_range(const std::string& text, const winenv::local_time& today, time_range& range);

// Parses the arguments after the program name. An invalid value of
// /timerange writes ZVCS15146-E; /logdir removes an old log file at once.
parse_outcome parse_command_line(const std::vector<std::string>& arguments, options& parsed);

// "%04d/%02d/%02d\t%02d:%02d:%02d.%03d"
std::string format_time_stamp(int year, int month, int day, int hour, int minute, int second, int milliseconds);

}  // namespace mergelog
