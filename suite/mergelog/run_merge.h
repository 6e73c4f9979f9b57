// Merging sorted runs of lines (each ended by LF) into one sorted stream,
// in byte order with a line that is a prefix of another first: the order of
// `LC_ALL=C sort`. The runs lie in memory or in a file read block by block.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "winenv/file.h"

namespace mergelog {

struct run_range {
  std::uint64_t begin;
  std::uint64_t end;
};

// Where the runs' bytes are: `memory`, or else `file`.
struct run_bytes {
  const char* memory = nullptr;
  winenv::File* file = nullptr;
};

// Writes blocks to a file, from a position on.
class block_output {
 public:
  // With `reports` the bytes written go to the progress display.
  block_output(winenv::File& file, std::uint64_t position, std::size_t block, bool reports = false);
  bool write(const char* data, std::size_t length);
  bool finish();
  std::uint64_t position() const { return position_ + buffer_.size(); }

 private:
  bool flush();
  winenv::File& file_;
  std::uint64_t position_;
  std::size_t block_;
  std::vector<char> buffer_;
  bool ok_ = true;
  bool reports_;
};

// Byte order of two lines without their LF.
inline bool line_less(std::string_view a, std::string_view b) { return a < b; }

// Merges the runs into the output; the buffer of each file run gets
// `buffer_per_run` bytes (at least two of the longest lines). False when the
// file cannot be read or the output written.
bool merge_runs(const run_bytes& bytes, const std::vector<run_range>& runs, std::size_t buffer_per_run,
                block_output& output);

}  // namespace mergelog
