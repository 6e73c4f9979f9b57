/*
 * Sorts the lines of a file in pieces that fit the budget. sort_file() fills a chunk, orders it
 * and, when the input ends there, writes it straight to the output; otherwise each chunk becomes a
 * run file and merge_runs() merges these, in rounds when there are many. The output is opened only
 * for that last write, so an earlier failure leaves it as it was. block_reader turns a read error
 * into an end of input, so its ok() has to be asked after the loops.
 */
#include "sort.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>
#include <string_view>
#include <vector>

#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/unique_file.h"

namespace mergelog {
namespace {

constexpr std::size_t io_block = 1 << 20;
constexpr std::size_t max_fan_in = 128;

// memcmp compares bytes as unsigned, so 0xE9 comes after z. When one line begins the other, the
// lengths decide: ab comes before abc.
bool less(std::string_view a, std::string_view b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c < 0 : a.size() < b.size();
}

// Gathers lines and writes them once a block is full. After a failed write later lines are dropped
// and finish() returns false. finish() must be called, as nothing is flushed on destruction.
class block_writer {
 public:
  explicit block_writer(const std::string& path)
      : file_(winenv::open_file(path, winenv::generic_write, winenv::share_none, winenv::disposition::create_always)) {}
  explicit block_writer(winenv::File file) : file_(std::move(file)) {}
  bool ok() const { return file_.valid() && ok_; }
  void line(std::string_view text) {
    buffer_.append(text);
    buffer_ += '\n';
    if (buffer_.size() >= io_block) flush();
  }
  bool finish() {
    flush();
    return ok();
  }

 private:
  void flush() {
    std::size_t written = 0;
    if (ok() && !buffer_.empty()) ok_ = winenv::write_file(file_, buffer_.data(), buffer_.size(), written);
    buffer_.clear();
  }
  winenv::File file_;
  std::string buffer_;
  bool ok_ = true;
};

class block_reader {
 public:
  explicit block_reader(const std::string& path)
      : file_(winenv::open_file(path, winenv::generic_read, winenv::share_read, winenv::disposition::open_existing)) {}
  bool ok() const { return file_.valid() && !failed_; }
  // True when no line is left (reads ahead to know).
  bool exhausted() {
    while (begin_ >= buffer_.size() && !eof_) refill();
    return begin_ >= buffer_.size();
  }
  // The next line (without its line feed); false at the end.
  bool next(std::string& line) {
    for (;;) {
      const auto newline = std::find(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), buffer_.end(), '\n');
      if (newline != buffer_.end()) {
        const auto end = static_cast<std::size_t>(newline - buffer_.begin());
        line.assign(buffer_, begin_, end - begin_);
        begin_ = end + 1;
        return true;
      }
      if (eof_) {
        if (begin_ >= buffer_.size()) return false;
        line.assign(buffer_, begin_, std::string::npos);
        begin_ = buffer_.size();
        return true;
      }
      refill();
    }
  }

 private:
  // Drops the lines already taken and reads one block behind the rest, so a line longer than a
  // block makes the buffer grow until its line feed arrives. A short read is not the end; only one
  // of 0 bytes or a failed one is.
  void refill() {
    buffer_.erase(0, begin_);
    begin_ = 0;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + io_block);
    std::size_t got = 0;
    if (!winenv::read_file(file_, buffer_.data() + old, io_block, got)) {
      failed_ = true;
      got = 0;
    }
    buffer_.resize(old + got);
    eof_ = got == 0;
  }

  winenv::File file_;
  std::string buffer_;
  std::size_t begin_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// Lines held in one arena.
struct chunk {
  std::string arena;
  std::vector<std::string_view> lines;  // built once the arena is complete
};

// Orders a chunk: merges its sorted runs when they are few (long runs),
// sorts from scratch otherwise, so no input is slower than a plain sort.
void order(std::vector<std::string_view>& lines) {
  // An index starts a run where a line is smaller than the one before it: b d a c gives 0 and 2.
  std::vector<std::size_t> run_starts{0};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (less(lines[i], lines[i - 1])) run_starts.push_back(i);
  }
  if (run_starts.size() == 1) return;
  // 3200 lines may hold up to 100 runs and still be merged; with fewer than 64 lines two runs are
  // already sorted from scratch.
  if (run_starts.size() > std::max<std::size_t>(1, lines.size() / 32)) {
    std::stable_sort(lines.begin(), lines.end(), less);
    return;
  }
  run_starts.push_back(lines.size());
  using cursor = std::pair<std::size_t, std::size_t>;  // next index, end of its run
  const auto later = [&](const cursor& a, const cursor& b) { return less(lines[b.first], lines[a.first]); };
  std::priority_queue<cursor, std::vector<cursor>, decltype(later)> heap(later);
  for (std::size_t r = 0; r + 1 < run_starts.size(); ++r) heap.emplace(run_starts[r], run_starts[r + 1]);
  std::vector<std::string_view> merged;
  merged.reserve(lines.size());
  while (!heap.empty()) {
    cursor top = heap.top();
    heap.pop();
    merged.push_back(lines[top.first]);
    if (++top.first < top.second) heap.push(top);
  }
  lines = std::move(merged);
}

// Reads lines into a chunk until the budget is reached; false at the end of
// the input with nothing read.
bool fill_chunk(block_reader& reader, chunk& piece, std::size_t budget, std::string& line) {
  piece.arena.clear();
  piece.lines.clear();
  std::vector<std::size_t> lengths;
  // Each line is charged its bytes and three views, 48 bytes where a view takes 16: with a budget
  // of 1000, lines of 52 bytes stop at the tenth. The first line is taken whatever its size;
  // otherwise a budget of 0 would look like the end of the input.
  while ((piece.arena.size() + lengths.size() * 3 * sizeof(std::string_view) < budget || lengths.empty()) &&
         reader.next(line)) {
    piece.arena += line;
    lengths.push_back(line.size());
  }
  // Views are made only now, as growing the arena may move its bytes. Lengths 3, 0 and 2 start at
  // 0, 3 and 3.
  std::size_t at = 0;
  piece.lines.reserve(lengths.size());
  for (std::size_t length : lengths) {
    piece.lines.emplace_back(piece.arena.data() + at, length);
    at += length;
  }
  return !lengths.empty();
}

// Run files are private and new: a name that exists is never written.
winenv::File new_run_file(const std::string& output, std::vector<std::string>& runs) {
  std::string name;
  winenv::File file = winenv::create_unique_file(output + ".run.", name);
  if (file) runs.push_back(name);
  return file;
}

// Merges sorted files into one.
template <typename Writer>
bool merge_files(const std::vector<std::string>& inputs, Writer&& writer) {
  std::vector<std::unique_ptr<block_reader>> readers;
  std::vector<std::string> heads(inputs.size());
  for (const auto& input : inputs) readers.push_back(std::make_unique<block_reader>(input));
  const auto later = [&](std::size_t a, std::size_t b) { return less(heads[b], heads[a]); };
  // The heap holds reader numbers ordered by heads, so heads[i] may change only while i is out of
  // the heap: it is popped, written, read again and pushed back.
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (!readers[i]->ok()) return false;
    if (readers[i]->next(heads[i])) heap.push(i);
  }
  while (!heap.empty()) {
    const std::size_t i = heap.top();
    heap.pop();
    writer.line(heads[i]);
    if (readers[i]->next(heads[i])) heap.push(i);
  }
  // A reader that failed looks finished to the loop above, so each is asked before the merge
  // counts as complete.
  for (const auto& reader : readers) {
    if (!reader->ok()) return false;
  }
  return writer.finish();
}

void remove_all(const std::vector<std::string>& files) {
  for (const auto& file : files) winenv::delete_file(file);
}

// Writes a chunk's lines to a file.
bool write_lines(const std::vector<std::string_view>& lines, block_writer&& writer) {
  for (const auto& text : lines) writer.line(text);
  return writer.finish();
}

// Merges the run files into the output, in rounds of at most max_fan_in.
bool merge_runs(std::vector<std::string> runs, const std::string& output) {
  bool ok = true;
  // 300 runs become 3, from groups of 128, 128 and 44, and these go to the last merge. The limit
  // bounds the files open at once.
  while (ok && runs.size() > max_fan_in) {
    std::vector<std::string> merged_runs;
    for (std::size_t i = 0; ok && i < runs.size(); i += max_fan_in) {
      const auto first = runs.begin() + static_cast<std::ptrdiff_t>(i);
      const std::vector<std::string> group(first,
                                           first + static_cast<std::ptrdiff_t>(std::min(max_fan_in, runs.size() - i)));
      winenv::File file = new_run_file(output, merged_runs);
      ok = file && merge_files(group, block_writer(std::move(file)));
      remove_all(group);
    }
    // After a failure this takes the groups not yet merged; the files made in this round become
    // runs and go at the end.
    if (!ok) remove_all(runs);
    runs = std::move(merged_runs);
  }
  ok = ok && merge_files(runs, block_writer(output));
  remove_all(runs);
  return ok;
}

}  // namespace

bool sort_file(const std::string& input, const std::string& output, std::size_t memory_budget) {
  block_reader reader(input);
  if (!reader.ok()) return false;
  chunk piece;
  std::string line;
  std::vector<std::string> runs;
  while (fill_chunk(reader, piece, memory_budget, line)) {
    order(piece.lines);
    // Only the first chunk can be the whole input. exhausted() is also true after a read error, so
    // ok() is asked before the output is opened.
    if (runs.empty() && reader.exhausted()) return reader.ok() && write_lines(piece.lines, block_writer(output));
    winenv::File file = new_run_file(output, runs);
    if (!file || !write_lines(piece.lines, block_writer(std::move(file)))) {
      remove_all(runs);
      return false;
    }
  }
  if (!reader.ok()) {
    remove_all(runs);
    return false;
  }
  // Reached only for an input without lines: the output is then made empty.
  if (runs.empty()) return write_lines({}, block_writer(output));
  piece = chunk{};
  return merge_runs(std::move(runs), output);
}

}  // namespace mergelog
