/*
 * Cuts a text into pieces, each ending at a line feed or after room bytes. Pieces are views into
 * text_, not copies, and at_ carries the position between calls.
 */
#include "conftree/line_reader.h"

#include <cstring>

namespace conftree {

bool line_reader::next(physical_line& line, std::size_t room) {
  if (at_ >= text_.size()) return false;
  const char* start = text_.data() + at_;
  const std::size_t left = text_.size() - at_;
  const std::size_t window = left < room ? left : room;
  const auto* feed = static_cast<const char*>(std::memchr(start, '\n', window));
  if (feed != nullptr) {
    std::size_t length = static_cast<std::size_t>(feed - start);
    at_ += length + 1;
    if (length > 0 && start[length - 1] == '\r') --length;
    line = {std::string_view(start, length), true};
    return true;
  }
  at_ += window;
  line = {std::string_view(start, window), false};
  // A full line whose line end follows directly: the line end is consumed.
  if (window == room) {
    if (at_ < text_.size() && text_[at_] == '\n') {
      ++at_;
      line.ended = true;
      if (window > 0 && start[window - 1] == '\r') line.text.remove_suffix(1);
    } else if (at_ + 1 < text_.size() && text_[at_] == '\r' && text_[at_ + 1] == '\n') {
      // With room 4, "abcd\r\n" gives "abcd" and moves at_ to 6; left unread, the pair would come
      // back as an empty line.
      at_ += 2;
      line.ended = true;
    }
  }
  return true;
}

}  // namespace conftree
