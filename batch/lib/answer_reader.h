// The server's answers as they arrive on the response pipe: one read takes
// whatever the server has written, often many messages at once, and the
// conversation takes its headers and bodies from here in order. Reading
// the pipe a message part at a time would cost two reads per 8 KB of an
// application's output.
#pragma once

#include <cstddef>
#include <vector>

#include "winenv/pipe.h"

namespace batch {

class answer_reader {
 public:
  explicit answer_reader(winenv::Pipe& pipe);

  // Makes the next `count` bytes available at next(), reading the pipe as
  // needed. False when the pipe ended or failed first (the last error
  // tells which, 109 for an ended pipe); `available` is how many of the
  // bytes there were.
  bool need(std::size_t count, std::size_t& available);
  const char* next() const { return buffer_.data() + start_; }
  // Takes `count` bytes that need() made available.
  void consume(std::size_t count) { start_ += count; }

 private:
  winenv::Pipe& pipe_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;  // the first byte not yet taken
  std::size_t end_ = 0;    // past the last byte read
};

}  // namespace batch
