// Physical lines of a text held in memory, as a reader with a buffer of
// 8192 bytes sees them: a line holds at most `room` characters (8191 by
// default); a longer one is cut there and its rest is the next line. A line
// feed (or CR LF) right after a full line still ends that line, so a line of
// exactly 8191 characters is one line. Every byte, NUL included, is text.
#pragma once

#include <cstddef>
#include <string_view>

namespace conftree {

inline constexpr std::size_t max_line_length = 8191;

struct physical_line {
  std::string_view text;  // without its line end
  bool ended = false;     // a line feed ended it (a CR before the LF is not part of the text)
};

class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}

  // The next line of at most `room` characters; false at the end of the text.
  bool next(physical_line& line, std::size_t room = max_line_length);
  bool at_end() const { return at_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace conftree
