// The merge records of one log file, built one at a time: its lines read
// through a block buffer, their time stamps recognised, records built in
// place. Used to merge a file at once into the record store, or ahead on a
// worker thread while the output is written (one thread at a time).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "configuration.h"
#include "date_format.h"
#include "text_file.h"

namespace mergelog {

class file_records {
 public:
  // The records carry the part of `path` after its last '/' as file name.
  file_records(std::unique_ptr<byte_source> source, const merge_target& target, std::string_view path,
               const time_range& range, int current_year, std::size_t block);
  file_records(const file_records&) = delete;
  file_records& operator=(const file_records&) = delete;

  // Builds the next record (CR LF included) at `out`, which has room for
  // record_room bytes; returns its length, 0 at the end of the file. error
  // is set on a read error or an over-long line.
  std::size_t next(char* out, bool& error);
  std::uint64_t bytes_read() const { return reader_.bytes_read(); }
  // Back to the start of the file, as if it had not been read.
  bool rewind();
  const std::string& path() const { return path_; }
  // Where the file's text stopped at damage, once read to its end.
  std::optional<damage_point> damage() const { return source_->damage(); }
  std::size_t decoder_memory() const { return source_->decoder_memory(); }

 private:
  std::unique_ptr<byte_source> source_;
  line_reader reader_;
  char delimiter_;
  position where_;
  int order_;
  compiled_format format_;
  std::string path_;
  std::string file_name_;
  const time_range& range_;
  int current_year_;
  file_state state_;
};

}  // namespace mergelog
