// Merging sorted sources of lines (each line followed by LF in the source's
// memory) into one sorted stream, in byte order with a line that is a prefix
// of another first: the order of `LC_ALL=C sort`.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "winenv/file.h"

namespace mergelog {

// Byte order of two lines without their LF.
inline bool line_less(std::string_view a, std::string_view b) { return a < b; }

// A sorted sequence of lines.
class line_source {
 public:
  virtual ~line_source() = default;
  // Moves to the next line; false at the end or on a failure.
  virtual bool advance() = 0;
  // The current line without its LF, which follows it in memory.
  virtual std::string_view line() const = 0;
  virtual bool failed() const = 0;
};

struct run_range {
  std::uint64_t begin;
  std::uint64_t end;
};

// A run of lines in memory, or in a file read through a buffer of
// `buffer_size` bytes (at least two of the longest lines).
std::unique_ptr<line_source> memory_run(const char* bytes, run_range range);
std::unique_ptr<line_source> file_run(winenv::File& file, run_range range, std::size_t buffer_size);

// Writes blocks to a file, from a position on.
class block_output {
 public:
  enum class kind {
    scratch,  // the run's own work file
    output,   // the run's output: the bytes written go to the progress display
    // The run's output, to be moved over an existing file: also sent to the
    // disk a few megabytes at a time. File systems such as ext4 write a
    // file's data out before it may be moved over another, so left to the
    // end it would all be written then, with the run waiting for the disk;
    // a new output is left to the system (on a slow disk the run would
    // otherwise wait for it).
    output_over_old,
  };
  block_output(winenv::File& file, std::uint64_t position, std::size_t block, kind what = kind::scratch);
  bool write(const char* data, std::size_t length);
  bool finish();
  std::uint64_t position() const { return position_ + buffer_.size(); }

 private:
  bool flush();
  bool put(const char* data, std::size_t length);
  void write_back();
  winenv::File& file_;
  std::uint64_t position_;
  std::size_t block_;
  std::vector<char> buffer_;
  bool ok_ = true;
  kind kind_;
  std::uint64_t written_back_;  // where the data not yet sent to the disk begins
  bool writes_back_ = true;     // false once the file system refused it
};

// A merge of sources, primed with each source's first line so that an
// empty merge is known before any output is made.
class source_merge {
 public:
  explicit source_merge(const std::vector<line_source*>& sources);
  ~source_merge();
  bool empty() const;
  // A source failed while priming.
  bool failed() const { return failed_; }
  // Writes every line with its LF, in order. False when a source failed (the
  // merge stops there) or the output cannot be written.
  bool write_all(block_output& output);

 private:
  class heap;
  std::unique_ptr<heap> heap_;
  bool failed_ = false;
};

}  // namespace mergelog
