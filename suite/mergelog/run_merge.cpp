/*
 * Merges sorted runs of lines through a binary heap and writes the result in blocks. source_merge
 * primes each source with its first line; write_all() then writes the top line, advances that
 * source and lets the heap put it back in place until no source is left. Sources and files are
 * borrowed, so they must outlive the merge. An interruption shows up as a failed read or write and
 * stops it.
 */
#include "run_merge.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "interruption.h"
#include "progress.h"

namespace mergelog {

namespace {

// How much output is sent to the disk at once.
constexpr std::uint64_t write_back_step = 8u << 20;

}  // namespace

block_output::block_output(winenv::File& file, std::uint64_t position, std::size_t block, kind what)
    : file_(file), position_(position), block_(block), kind_(what), written_back_(position) {
  buffer_.reserve(block);
}

// Seeks before each write, so it does not matter where another user of the same file left its
// pointer.
bool block_output::put(const char* data, std::size_t length) {
  if (interrupted()) return ok_ = false;
  std::size_t written = 0;
  ok_ = winenv::set_file_pointer(file_, static_cast<std::int64_t>(position_), winenv::seek_origin::begin) &&
        winenv::write_file(file_, data, length, written);
  position_ += length;
  if (kind_ != kind::scratch) progress_written(position_);
  if (kind_ == kind::output_over_old) write_back();
  return ok_;
}

// A hint only: where the file system cannot be asked, the data is written
// later, as it would have been.
void block_output::write_back() {
  // Waits until a full step of 8 MiB has gathered: with blocks of 1 MiB the eighth put() starts
  // the first write-back. One refusal ends the attempts for good.
  if (!ok_ || !writes_back_ || position_ - written_back_ < write_back_step) return;
  writes_back_ = winenv::start_write_back(file_, written_back_, position_ - written_back_);
  written_back_ = position_;
}

bool block_output::flush() {
  if (buffer_.empty() || !ok_) return ok_;
  put(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok_;
}

bool block_output::write(const char* data, std::size_t length) {
  // The buffer goes out before a line that does not fit, which keeps the order. With a block of
  // 100 and 90 bytes held, a line of 20 sends the 90 and stays in the buffer; a line of 120 sends
  // the 90 and then goes straight to put().
  if (buffer_.size() + length > block_ && !flush()) return false;
  if (length >= block_) return put(data, length);
  buffer_.insert(buffer_.end(), data, data + length);
  return true;
}

bool block_output::finish() { return flush(); }

namespace {

// One run being merged: its current line and what follows.
class run_cursor : public line_source {
 public:
  run_cursor(const char* memory, winenv::File* file, run_range range, std::size_t buffer_size)
      : file_(file), next_(range.begin), end_(range.end) {
    // In memory the whole run is there at once, and next_ set to end_ keeps advance() from calling
    // refill(), which needs a file.
    if (memory != nullptr) {
      data_ = memory + range.begin;
      length_ = static_cast<std::size_t>(range.end - range.begin);
      next_ = end_;
    } else {
      capacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, range.end - range.begin));
      own_ = std::make_unique_for_overwrite<char[]>(capacity_);
      data_ = own_.get();
    }
  }
  // False means the end or a failure, told apart by failed(). In a file run a refill moves the
  // buffer, so a line is valid only until the next advance().
  bool advance() override {
    for (;;) {
      const auto* newline = static_cast<const char*>(std::memchr(data_ + at_, '\n', length_ - at_));
      if (newline != nullptr) {
        const auto end = static_cast<std::size_t>(newline - data_);
        line_ = std::string_view(data_ + at_, end - at_);
        at_ = end + 1;
        return true;
      }
      if (next_ >= end_ || !refill()) return false;
    }
  }
  std::string_view line() const override { return line_; }
  bool failed() const override { return failed_; }

 private:
  bool refill() {
    // The cut-off line moves to the front and the rest is read behind it: with a capacity of 100
    // bytes and 20 left over, up to 80 are read.
    const std::size_t kept = length_ - at_;
    std::memmove(own_.get(), data_ + at_, kept);
    at_ = 0;
    length_ = kept;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - kept, end_ - next_));
    std::size_t got = 0;
    // want is 0 when a line without its LF fills the buffer; taking that as a failure keeps
    // advance() from looping forever. Reading no bytes before end_ means the file is shorter than
    // the run and fails too.
    if (want == 0 || interrupted() ||
        !winenv::set_file_pointer(*file_, static_cast<std::int64_t>(next_), winenv::seek_origin::begin) ||
        !winenv::read_file(*file_, own_.get() + kept, want, got) || got == 0) {
      failed_ = true;
      return false;
    }
    next_ += got;
    length_ += got;
    return true;
  }

  winenv::File* file_;
  std::unique_ptr<char[]> own_;
  const char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t at_ = 0;
  std::size_t length_ = 0;
  std::uint64_t next_;
  std::uint64_t end_;
  std::string_view line_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<line_source> memory_run(const char* bytes, run_range range) {
  return std::make_unique<run_cursor>(bytes, nullptr, range, 0);
}

std::unique_ptr<line_source> file_run(winenv::File& file, run_range range, std::size_t buffer_size) {
  return std::make_unique<run_cursor>(nullptr, &file, range, buffer_size);
}

// A binary heap of sources, smallest line on top.
class source_merge::heap {
 public:
  void push(line_source* c) {
    items_.push_back(c);
    std::size_t i = items_.size() - 1;
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!line_less(items_[i]->line(), items_[parent]->line())) break;
      std::swap(items_[i], items_[parent]);
      i = parent;
    }
  }
  bool empty() const { return items_.empty(); }
  line_source* top() const { return items_.front(); }
  // The top moved on (or ended): puts it back in place.
  void top_changed(bool ended) {
    // Only the top may have changed its line. When it ended, the last item takes its place; either
    // way the new top sinks below smaller children.
    if (ended) {
      items_.front() = items_.back();
      items_.pop_back();
      if (items_.empty()) return;
    }
    const std::size_t n = items_.size();
    std::size_t i = 0;
    for (;;) {
      const std::size_t left = 2 * i + 1;
      if (left >= n) break;
      std::size_t least = left;
      if (left + 1 < n && line_less(items_[left + 1]->line(), items_[left]->line())) least = left + 1;
      if (!line_less(items_[least]->line(), items_[i]->line())) break;
      std::swap(items_[i], items_[least]);
      i = least;
    }
  }

 private:
  std::vector<line_source*> items_;
};

source_merge::source_merge(const std::vector<line_source*>& sources) : heap_(std::make_unique<heap>()) {
  for (line_source* source : sources) {
    // A source without lines stays out of the heap, which calls line() on its items to compare
    // them.
    if (source->advance()) {
      heap_->push(source);
    } else if (source->failed()) {
      failed_ = true;
    }
  }
}

source_merge::~source_merge() = default;

bool source_merge::empty() const { return heap_->empty(); }

bool source_merge::write_all(block_output& output) {
  if (failed_) return false;
  while (!heap_->empty()) {
    line_source* top = heap_->top();
    const std::string_view line = top->line();
    // The length takes in the LF behind the line in the source's memory. The write must come
    // before advance(), which may overwrite these bytes.
    if (!output.write(line.data(), line.size() + 1)) return false;
    const bool ended = !top->advance();
    if (ended && top->failed()) return false;
    heap_->top_changed(ended);
  }
  return output.finish();
}

}  // namespace mergelog
