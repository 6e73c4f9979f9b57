// The application's output on its way to the command: one read of a stream
// lands straight in the bodies of consecutive exec_stdout (or exec_stderr)
// frames of at most max_body bytes each, laid end to end, so that what one
// read brings leaves in one write, with no copy in between. Fewer, larger
// reads and writes are what keeps the relay near the application's own
// speed; the command still sees ordinary frames.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace batchserver {

class output_frames {
 public:
  // Frames one read may fill (their bodies take 256 KB).
  static constexpr std::size_t capacity = 32;

  output_frames();

  // Reads what `fd` holds, at most capacity * max_body bytes, into the
  // bodies of frames of `type`: read's result (0 at the end, -1 with errno).
  ssize_t read_from(int fd, std::int32_t type);

  // The frames of the last read, headers and bodies, ready to be written.
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::vector<char> bytes_;
  std::size_t size_ = 0;
};

}  // namespace batchserver
