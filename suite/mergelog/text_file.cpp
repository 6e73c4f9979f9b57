/*
 * Reads text either whole, in one call sized from the file, or as a stream of views into a buffer.
 * In the stream, next() looks for an LF among the bytes between begin_ and end_ and calls fill()
 * when there is none. fill() may move or reallocate those bytes, which is why a returned line
 * lasts only until the following call.
 */
#include "text_file.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "interruption.h"

namespace mergelog {
namespace {

constexpr std::size_t max_line = 1073741824;

}  // namespace

winenv::File open_for_reading(const std::string& path) {
  winenv::File file;
  // The first attempt does not wait, so a file that stays closed costs at most 19 waits, 380 ms in
  // all.
  for (int attempt = 0; attempt < 20 && !file; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    file = winenv::open_file(path, winenv::generic_read, winenv::share_read, winenv::disposition::open_existing);
  }
  return file;
}

read_result read_lines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  winenv::File file = open_for_reading(path);
  if (!file) return read_result::cannot_open;
  std::uint64_t size = 0;
  // An empty file gets the same result as one whose size cannot be read.
  if (!winenv::get_file_size(file, size) || size == 0) return read_result::no_size;
  std::string text(size, '\0');
  std::size_t got = 0;
  if (!winenv::read_file(file, text.data(), text.size(), got) || got != size) return read_result::cannot_read;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_newline = end != std::string::npos;
    if (!has_newline) end = text.size();
    std::string line = text.substr(start, end - start);
    if (has_newline && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // Without a final LF this goes one past the size and ends the loop. After a final LF it equals
    // the size, so no empty line is added.
    start = end + 1;
  }
  return read_result::ok;
}

line_reader::line_reader(byte_source& source, std::size_t block) : source_(source), buffer_(block) {}

void line_reader::restart() {
  begin_ = end_ = 0;
  bytes_read_ = 0;
  eof_ = failed_ = false;
}

// False means the end of the input, a read error or an interruption; next() tells them apart by
// failed_.
bool line_reader::fill() {
  if (eof_) return false;
  if (interrupted()) {
    failed_ = true;
    return false;
  }
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // The pending bytes are at the front by now, so the buffer is full only when one unfinished line
  // takes all of it. The block size must not be zero, as doubling would then give no room.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  std::size_t got = 0;
  if (!source_.read(buffer_.data() + end_, buffer_.size() - end_, got)) {
    failed_ = true;
    return false;
  }
  if (got == 0) eof_ = true;
  end_ += got;
  bytes_read_ += got;
  return got > 0;
}

bool line_reader::next(std::string_view& line, bool& error) {
  std::size_t scanned = 0;  // bytes of the pending line known to hold no LF
  for (;;) {
    const char* start = buffer_.data() + begin_;
    // The start is taken again on each round because fill() may have moved the data; scanned
    // counts from the start of the line and stays right.
    const auto* newline = static_cast<const char*>(std::memchr(start + scanned, '\n', end_ - begin_ - scanned));
    if (newline != nullptr) {
      std::size_t length = static_cast<std::size_t>(newline - start);
      begin_ += length + 1;
      if (length > 0 && start[length - 1] == '\r') --length;
      line = std::string_view(start, length);
      return true;
    }
    scanned = end_ - begin_;
    if (scanned > max_line) {
      error = true;
      return false;
    }
    if (!fill()) {
      if (failed_) {
        error = true;
        return false;
      }
      if (end_ == begin_) return false;
      // A last line without LF keeps a CR at its end.
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return true;
    }
  }
}

}  // namespace mergelog
