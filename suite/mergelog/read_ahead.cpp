#include "read_ahead.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "record.h"

namespace mergelog {
namespace {

std::string_view without_lf(const char* record, std::size_t length) { return {record, length - 1}; }

// How a block ends its lane: not at all, at the end of the file, or failed.
enum class ending { none, end, failed, overflow, memory };

// A file's records in order, on the worker thread: a window of records kept
// in order hands out the smallest, so that lines a little late (a server
// logging a request when it ends) come out in order; a record smaller than
// one handed out already goes to the late strays. Records in order only
// append to the window.
class ordered_records {
 public:
  ordered_records(file_records& records, std::size_t window, stray_pool& late, const read_ahead::keeper& keep)
      : records_(records),
        late_(late),
        keep_(keep),
        limit_(window),
        scratch_(std::make_unique_for_overwrite<char[]>(record_room)) {}

  // The next record (its CR LF included) at `record`, or how the file ended.
  // `read` counts every record read from the file.
  ending next(std::string_view& record, std::uint64_t& read) {
    char* scratch = scratch_.get();
    while (!ended_ && (window_.empty() || window_bytes_ < limit_)) {
      bool error = false;
      const std::size_t length = records_.next(scratch, error);
      if (length == 0) {
        if (error) return ending::failed;
        ended_ = true;
        break;
      }
      ++read;
      if (keep_) keep_(scratch, length);
      if (has_line_ && line_less(without_lf(scratch, length), line_)) {
        if (!late_.fits(length)) return ending::overflow;
        late_.add(scratch, length);
        continue;
      }
      insert(scratch, length);
    }
    if (window_.empty()) return ending::end;
    spare_.push_back(std::move(emitted_));
    emitted_ = std::move(window_.front());
    window_.pop_front();
    window_bytes_ -= emitted_.size();
    line_ = without_lf(emitted_.data(), emitted_.size());
    has_line_ = true;
    record = emitted_;
    return ending::none;
  }

 private:
  // Into its place in the window, after any equal record.
  void insert(const char* record, std::size_t length) {
    std::string text;
    if (!spare_.empty()) {
      text = std::move(spare_.back());
      spare_.pop_back();
    }
    text.assign(record, length);
    window_bytes_ += length;
    const std::string_view key = without_lf(record, length);
    auto at = window_.end();
    while (at != window_.begin()) {
      const std::string& before = *(at - 1);
      if (!line_less(key, without_lf(before.data(), before.size()))) break;
      --at;
    }
    window_.insert(at, std::move(text));
  }

  file_records& records_;
  stray_pool& late_;
  const read_ahead::keeper& keep_;
  std::size_t limit_;
  std::unique_ptr<char[]> scratch_;
  std::string_view line_;
  bool has_line_ = false;
  bool ended_ = false;
  std::size_t window_bytes_ = 0;
  std::deque<std::string> window_;  // in order
  std::vector<std::string> spare_;
  std::string emitted_;
};

}  // namespace

struct read_ahead::block {
  explicit block(std::size_t size) : bytes(std::make_unique_for_overwrite<char[]>(size)), capacity(size) {}
  std::unique_ptr<char[]> bytes;
  std::size_t capacity;
  std::size_t used = 0;
  std::uint64_t records = 0;  // read from the file while it was filled
  ending last = ending::none;
};

// One file: the worker's side (its records in order, whether it ended), the
// merge's side (the block being taken, where in it), and the blocks between
// them (under the shared lock).
class read_ahead::lane : public line_source {
 public:
  lane(shared& owner, std::size_t index, file_records& records, read_ahead_sizes sizes, stray_pool& late,
       const keeper& keep)
      : owner_(owner), index_(index), ordered_(records, sizes.window, late, keep) {
    for (auto& one : blocks) one = std::make_unique<block>(sizes.block);
  }
  bool advance() override;
  std::string_view line() const override { return line_; }
  bool failed() const override { return failed_; }

  // Worker side.
  void fill(block& into);
  bool done = false;

  // Under the shared lock.
  std::deque<block*> ready;
  std::vector<block*> spare;

  std::unique_ptr<block> blocks[2];
  bool overflow = false;

 private:
  bool finish(ending last);

  shared& owner_;
  std::size_t index_;
  ordered_records ordered_;
  block* current_ = nullptr;
  std::size_t at_ = 0;
  std::string_view line_;
  bool failed_ = false;
  bool finished_ = false;
};

class read_ahead::shared {
 public:
  explicit shared(std::function<void(std::uint64_t)> counted) : counted_(std::move(counted)) {}

  void start() {
    try {
      worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had: the blocks are filled when they are needed.
    }
  }

  // Stops the worker and waits for it.
  void stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wanted_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  // The merge hands a block back to be filled again.
  void give_back(std::size_t index, block* used) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      lanes[index]->spare.push_back(used);
      requests_.push_back(index);
    }
    wanted_.notify_one();
  }

  // The next filled block of a lane, waiting for it.
  block* take(std::size_t index) {
    lane& taker = *lanes[index];
    std::unique_lock<std::mutex> hold(mutex_);
    if (!worker_.joinable()) {
      hold.unlock();
      while (taker.ready.empty()) step_now();
      hold.lock();
    }
    filled_.wait(hold, [&] { return !taker.ready.empty(); });
    block* next = taker.ready.front();
    taker.ready.pop_front();
    records_ += next->records;
    hold.unlock();
    counted_(records_);
    return next;
  }

  void request(std::size_t index) { requests_.push_back(index); }

  std::vector<std::unique_ptr<lane>> lanes;

 private:
  // Fills the block the oldest request asks for; false when stopped.
  bool step(std::unique_lock<std::mutex>& hold) {
    wanted_.wait(hold, [&] { return stop_ || !requests_.empty(); });
    if (stop_) return false;
    const std::size_t index = requests_.front();
    requests_.pop_front();
    lane& filler = *lanes[index];
    block* into = filler.spare.back();
    filler.spare.pop_back();
    if (filler.done) return true;
    hold.unlock();
    filler.fill(*into);
    hold.lock();
    filler.ready.push_back(into);
    filled_.notify_all();
    return true;
  }

  void step_now() {
    std::unique_lock<std::mutex> hold(mutex_);
    step(hold);
  }

  void work() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (step(hold)) {
    }
  }

  std::function<void(std::uint64_t)> counted_;
  std::mutex mutex_;
  std::condition_variable wanted_;  // a block to fill, or stop
  std::condition_variable filled_;  // a block filled
  std::deque<std::size_t> requests_;
  bool stop_ = false;
  std::uint64_t records_ = 0;  // of the blocks taken
  std::thread worker_;
};

void read_ahead::lane::fill(block& into) {
  into.used = 0;
  into.records = 0;
  into.last = ending::none;
  try {
    while (into.capacity - into.used >= record_room) {
      std::string_view record;
      into.last = ordered_.next(record, into.records);
      if (into.last != ending::none) break;
      std::memcpy(into.bytes.get() + into.used, record.data(), record.size());
      into.used += record.size();
    }
  } catch (const std::bad_alloc&) {
    into.last = ending::memory;
  }
  done = into.last != ending::none;
}

bool read_ahead::lane::advance() {
  if (finished_) return false;
  for (;;) {
    if (current_ != nullptr) {
      if (at_ < current_->used) {
        const char* start = current_->bytes.get() + at_;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', current_->used - at_));
        const auto length = static_cast<std::size_t>(newline - start);
        line_ = std::string_view(start, length);
        at_ += length + 1;
        return true;
      }
      if (current_->last != ending::none) return finish(current_->last);
      owner_.give_back(index_, current_);
    }
    current_ = owner_.take(index_);
    at_ = 0;
  }
}

bool read_ahead::lane::finish(ending last) {
  finished_ = true;
  failed_ = last != ending::end;
  overflow = last == ending::overflow;
  if (last == ending::memory) throw std::bad_alloc();
  return false;
}

read_ahead::read_ahead(const std::vector<file_records*>& files, read_ahead_sizes sizes, stray_pool& late, keeper keep,
                       std::function<void(std::uint64_t)> counted)
    : keep_(std::move(keep)), shared_(std::make_unique<shared>(std::move(counted))) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    shared_->lanes.push_back(std::make_unique<lane>(*shared_, i, *files[i], sizes, late, keep_));
  }
  // The first block of every file first: the merge starts with each file's
  // first record.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      lane& each = *shared_->lanes[i];
      each.spare.push_back(each.blocks[1 - round].get());
      shared_->request(i);
    }
  }
  shared_->start();
}

read_ahead::~read_ahead() { shared_->stop(); }

line_source& read_ahead::source(std::size_t i) { return *shared_->lanes[i]; }

bool read_ahead::overflow() const {
  for (const auto& each : shared_->lanes) {
    if (each->overflow) return true;
  }
  return false;
}

}  // namespace mergelog
