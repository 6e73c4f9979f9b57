// Date formats: the pattern language of the date format file and the
// recognition of a line's time stamp.
//
// Elements: YYYY YY MMM MM DD hh mm ss AP X \s \t and the literal characters
// ' ' ',' '.' '/' ':'. A stored format is the pattern followed by its fixed
// year, when one applies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options.h"

namespace mergelog {

// True when a pattern follows the rules: only the elements, MM or MMM and
// DD hh mm ss once each, YYYY or YY and AP at most once.
bool valid_pattern(const std::string& pattern);

struct position {
  char kind = 'P';  // 'P' field number, 'B' byte offset
  int number = 1;
};

enum class element { year4, year2, month_name, month, day, hour, minute, second, am_pm, any, blanks, tab, literal };

struct format_token {
  element kind;
  char literal = 0;
};

// A stored format split once into its elements, for matching many lines.
struct compiled_format {
  bool usable = false;  // the pattern part holds only elements
  std::vector<format_token> tokens;
  std::size_t year_digits = 0;  // digits at the end: the fixed year
  int fixed_year = 0;
  std::size_t minimum_length = 0;  // a shorter rest of line has no time stamp
};

compiled_format compile_format(const std::string& stored_format);

inline constexpr std::size_t time_stamp_length = 23;

// What a merge-target file carries from one line to the next.
struct file_state {
  char time_stamp[time_stamp_length] = {};  // the last one, when has_time_stamp
  bool has_time_stamp = false;
  long long sequence = 0;
};

// The time stamp of a line at its position, written into `stamp` (23
// characters, "YYYY/MM/DD\thh:mm:ss.mmm"); false when the line has none.
bool find_time_stamp(std::string_view line, char delimiter, const compiled_format& format, position where,
                     int current_year, char* stamp);

// Recognises a line as a record: updates the state (its time stamp, own or
// taken over from the record above, and the sequence number); false for no
// record (before the first time stamp of a file, or outside the range).
bool recognise(std::string_view line, char delimiter, const compiled_format& format, position where, int current_year,
               file_state& state, const time_range& range);

// The same for single lines and stored formats, returning the time stamp
// text or empty.
std::string find_time_stamp(const std::string& line, char delimiter, const std::string& stored_format, position where,
                            int current_year);
std::string recognise(const std::string& line, char delimiter, const std::string& stored_format, position where,
                      int current_year, file_state& state, const time_range& range);

}  // namespace mergelog
