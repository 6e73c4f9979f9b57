// The records of the files read while the output is written, made ahead on
// worker threads (two at most) so that reading, recognising time stamps and
// building records take the second core while this thread merges and
// writes.
//
// Each file is a lane with two blocks of records: a worker fills one while
// the merge takes the records of the other, and a block is filled again as
// soon as the merge hands it back, in the order blocks come back (the order
// the merge needs them); one worker at a time fills a lane's blocks, in
// turn. Within a lane the worker also puts records a little late back in
// order through a look-ahead window and sets aside those later still (the
// late strays, shared by the lanes under a lock); what a lane gives is
// decided by its file alone, so the output does not depend on how the
// threads meet.
//
// The workers are joined when the read-ahead ends, on every path: the end
// of the merge, a failure, an interruption (a worker notices it at its next
// read, as the reader does), an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "file_records.h"
#include "run_merge.h"
#include "stray_pool.h"

namespace mergelog {

struct read_ahead_sizes {
  std::size_t window;  // bytes of records a lane looks ahead
  std::size_t block;   // bytes of a block of records (at least record_room)
};

class read_ahead {
 public:
  // Every record read also goes to `keep` (when set), on a worker thread,
  // one record at a time.
  using keeper = std::function<void(const char* record, std::size_t length)>;

  // `counted` hears, on this thread, how many records the lanes read so far
  // (those of the blocks the merge took).
  read_ahead(const std::vector<file_records*>& files, read_ahead_sizes sizes, stray_pool& late, keeper keep,
             std::function<void(std::uint64_t records)> counted);
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The sorted records of file `i`. A source fails on a read error, an
  // interruption, or when a late stray does not fit (overflow()); it throws
  // std::bad_alloc when its worker ran out of memory.
  line_source& source(std::size_t i);
  // A lane's late records did not fit in the pool.
  bool overflow() const;

 private:
  class lane;
  struct block;
  class shared;
  keeper keep_;
  std::unique_ptr<shared> shared_;
};

}  // namespace mergelog
