// Reading the command's input files: whole (the configuration files) or
// line by line with a growing buffer (the merge-target files). Lines end at
// LF; a CR right before the LF is removed; a last line without LF counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "winenv/file.h"

namespace mergelog {

// Opens for reading with read sharing: up to 20 attempts, 20 ms apart.
winenv::File open_for_reading(const std::string& path);

enum class read_result { ok, cannot_open, no_size, cannot_read };

// A configuration file whole, split into lines.
read_result read_lines(const std::string& path, std::vector<std::string>& lines);

// Reads a source one line at a time through a block buffer that grows only
// for a longer line.
class line_reader {
 public:
  line_reader(byte_source& source, std::size_t block);
  // The next line, valid until the following call; false at the end. error
  // is set on a read error, a line longer than 1 GiB or an interruption.
  bool next(std::string_view& line, bool& error);
  // Starts again, for a source put back at its start.
  void restart();
  // Bytes read from the file so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  bool fill();
  byte_source& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t bytes_read_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace mergelog
