// Date formats: the pattern language of the date format file and the
// recognition of a line's time stamp.
//
// Elements: YYYY YY MMM MM DD hh mm ss AP X \s \t and the literal characters
// ' ' ',' '.' '/' ':'. A stored format is the pattern followed by its fixed
// year, when one applies.
#pragma once

#include <string>

#include "options.h"

namespace mergelog {

// True when a pattern follows the rules: only the elements, MM or MMM and
// DD hh mm ss once each, YYYY or YY and AP at most once.
bool valid_pattern(const std::string& pattern);

struct position {
  char kind = 'P';  // 'P' field number, 'B' byte offset
  int number = 1;
};

// What a merge-target file carries from one line to the next.
struct file_state {
  std::string last_time_stamp;  // empty until a line had one
  long long sequence = 0;
};

// The time stamp of a line at its position: the formatted text, or empty
// when the line has none.
std::string find_time_stamp(const std::string& line, char delimiter, const std::string& stored_format, position where,
                            int current_year);

// Recognises a line as a record: its time stamp (own, or taken over from
// the record above) and the updated state; empty for no record (before the
// first time stamp of a file, or outside the range).
std::string recognise(const std::string& line, char delimiter, const std::string& stored_format, position where,
                      int current_year, file_state& state, const time_range& range);

}  // namespace mergelog
