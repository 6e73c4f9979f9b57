#include "read_ahead.h"

#include <algorithm>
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

// What the lanes share, filled by more than one worker: the late strays and
// the kept copy.
struct common_sink {
  stray_pool& late;
  const read_ahead::keeper& keep;
  std::mutex lock;

  void kept(const char* record, std::size_t length) {
    if (!keep) return;
    std::lock_guard<std::mutex> hold(lock);
    keep(record, length);
  }
  // False when the record does not fit.
  bool add_late(const char* record, std::size_t length) {
    std::lock_guard<std::mutex> hold(lock);
    if (!late.fits(length)) return false;
    late.add(record, length);
    return true;
  }
};

// A file's records in order, on the worker thread: a window of records kept
// in order hands out the smallest, so that lines a little late (a server
// logging a request when it ends) come out in order; a record smaller than
// one handed out already goes to the late strays.
//
// Records in order (the rule) are appended to a ring of bytes and handed out
// from its front, read and written in sequence; only a record smaller than
// the ring's last one is kept apart, in a heap of its own. Equal records are
// the same bytes, so which of them goes first does not matter.
class ordered_records {
 public:
  ordered_records(file_records& records, std::size_t window, common_sink& common)
      : records_(records),
        common_(common),
        limit_(window),
        capacity_(window + 2 * record_room + 1),
        ring_(std::make_unique_for_overwrite<char[]>(capacity_)),
        scratch_(std::make_unique_for_overwrite<char[]>(record_room)) {}

  // Writes the next record in order (its CR LF included) at `out`, which has
  // room for record_room bytes, and gives its length; or tells how the file
  // ended. `read` counts every record read from the file.
  ending next(char* out, std::size_t& length, std::uint64_t& read) {
    char* scratch = scratch_.get();
    while (!ended_ && (bytes_ == 0 || bytes_ < limit_)) {
      bool error = false;
      const std::size_t got = records_.next(scratch, error);
      if (got == 0) {
        if (error) return ending::failed;
        ended_ = true;
        break;
      }
      ++read;
      common_.kept(scratch, got);
      const std::string_view record = without_lf(scratch, got);
      if (has_line_ && line_less(record, line_)) {
        if (!common_.add_late(scratch, got)) return ending::overflow;
        continue;
      }
      bytes_ += got;
      if (!in_order_.empty() && line_less(record, ring_line(in_order_.back()))) {
        apart_.emplace_back(scratch, got);
        std::push_heap(apart_.begin(), apart_.end(), later);
      } else {
        append(scratch, got);
      }
    }
    if (bytes_ == 0) return ending::end;
    if (!apart_.empty() && (in_order_.empty() || line_less(without_lf(apart_.front().data(), apart_.front().size()),
                                                           ring_line(in_order_.front())))) {
      std::pop_heap(apart_.begin(), apart_.end(), later);
      length = apart_.back().size();
      std::memcpy(out, apart_.back().data(), length);
      apart_.pop_back();
    } else {
      const slot first = in_order_.front();
      in_order_.pop_front();
      length = first.length;
      std::memcpy(out, ring_.get() + first.offset, length);
    }
    bytes_ -= length;
    line_ = without_lf(out, length);
    has_line_ = true;
    return ending::none;
  }

 private:
  struct slot {
    std::size_t offset;
    std::size_t length;
  };
  static bool later(const std::string& a, const std::string& b) {
    return line_less(without_lf(b.data(), b.size()), without_lf(a.data(), a.size()));
  }
  std::string_view ring_line(const slot& at) const { return without_lf(ring_.get() + at.offset, at.length); }

  // After the ring's last record, or at its start when the end has no room.
  // The ring holds less than limit_ bytes before this one, so one of the two
  // always has room.
  void append(const char* record, std::size_t length) {
    std::size_t at = 0;
    if (!in_order_.empty()) {
      const slot& first = in_order_.front();
      const slot& last = in_order_.back();
      at = last.offset + last.length;
      if (at > first.offset && at + length > capacity_) at = 0;
    }
    std::memcpy(ring_.get() + at, record, length);
    in_order_.push_back({at, length});
  }

  file_records& records_;
  common_sink& common_;
  std::size_t limit_;
  std::size_t capacity_;
  std::unique_ptr<char[]> ring_;
  std::unique_ptr<char[]> scratch_;
  std::deque<slot> in_order_;       // ascending, in the ring
  std::vector<std::string> apart_;  // a heap, smallest on top
  std::size_t bytes_ = 0;           // of the window: the ring's records and those apart
  std::string_view line_;           // the record handed out last, where it was written
  bool has_line_ = false;
  bool ended_ = false;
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
  lane(shared& owner, std::size_t index, file_records& records, read_ahead_sizes sizes, common_sink& common)
      : owner_(owner), index_(index), ordered_(records, sizes.window, common) {
    for (auto& one : blocks) one = std::make_unique<block>(sizes.block);
    // Room for both blocks, so that the worker never allocates to hand one over.
    ready.reserve(2);
    spare.reserve(2);
  }
  bool advance() override;
  std::string_view line() const override { return line_; }
  bool failed() const override { return failed_; }

  // By the worker that holds the lane (busy).
  void fill(block& into);

  // Under the shared lock.
  bool busy = false;          // a worker fills one of its blocks
  bool done = false;          // its last block is filled
  std::vector<block*> ready;  // in the order filled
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
  shared(std::function<void(std::uint64_t)> counted, stray_pool& late, const keeper& keep)
      : common{late, keep, {}}, counted_(std::move(counted)) {}

  // Up to two workers: with the merge on a third thread the two cores stay
  // busy even when making records takes longer than merging them.
  void start() {
    const std::size_t wanted =
        std::min<std::size_t>(lanes.size(), std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 2));
    workers_.reserve(wanted);
    try {
      while (workers_.size() < wanted) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads to be had; with none the blocks are filled when needed.
    }
  }

  // Stops the workers and waits for them.
  void stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wanted_.notify_all();
    for (std::thread& worker : workers_) worker.join();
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
    if (workers_.empty()) {
      hold.unlock();
      while (taker.ready.empty()) step_now();
      hold.lock();
    }
    filled_.wait(hold, [&] { return !taker.ready.empty(); });
    block* next = taker.ready.front();
    taker.ready.erase(taker.ready.begin());
    records_ += next->records;
    hold.unlock();
    counted_(records_);
    return next;
  }

  void request(std::size_t index) { requests_.push_back(index); }

  common_sink common;
  std::vector<std::unique_ptr<lane>> lanes;

 private:
  // The oldest request of a lane no other worker holds.
  std::deque<std::size_t>::iterator free_request() {
    return std::find_if(requests_.begin(), requests_.end(), [&](std::size_t i) { return !lanes[i]->busy; });
  }

  // Fills the block of the oldest request it can take; false when stopped.
  bool step(std::unique_lock<std::mutex>& hold) {
    auto request = requests_.end();
    wanted_.wait(hold, [&] { return stop_ || (request = free_request()) != requests_.end(); });
    if (stop_) return false;
    const std::size_t index = *request;
    requests_.erase(request);
    lane& filler = *lanes[index];
    block* into = filler.spare.back();
    filler.spare.pop_back();
    if (filler.done) return true;
    filler.busy = true;
    hold.unlock();
    filler.fill(*into);
    hold.lock();
    filler.busy = false;
    filler.done = into->last != ending::none;
    filler.ready.push_back(into);
    filled_.notify_all();
    wanted_.notify_all();  // the lane's next request may wait for it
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
  std::vector<std::thread> workers_;
};

void read_ahead::lane::fill(block& into) {
  into.used = 0;
  into.records = 0;
  into.last = ending::none;
  try {
    while (into.capacity - into.used >= record_room) {
      std::size_t length = 0;
      into.last = ordered_.next(into.bytes.get() + into.used, length, into.records);
      if (into.last != ending::none) break;
      into.used += length;
    }
  } catch (const std::bad_alloc&) {
    into.last = ending::memory;
  }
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
    : keep_(std::move(keep)), shared_(std::make_unique<shared>(std::move(counted), late, keep_)) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    shared_->lanes.push_back(std::make_unique<lane>(*shared_, i, *files[i], sizes, shared_->common));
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
