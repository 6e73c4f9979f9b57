#include "record_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "interruption.h"
#include "progress.h"
#include "read_ahead.h"
#include "run_merge.h"
#include "winenv/file_system.h"

namespace mergelog {
namespace {

constexpr std::size_t max_io_block = 4u << 20;
// A buffer that holds at least two of the longest records.
constexpr std::size_t minimum_buffer = 2 * record_room;
constexpr std::size_t max_streams = 64;

std::string_view without_lf(const char* record, std::size_t length) { return {record, length - 1}; }

}  // namespace

std::size_t io_block_for(std::size_t budget) {
  return std::clamp<std::size_t>(budget / 32, minimum_buffer, max_io_block);
}

record_store::record_store(work_file& work, std::size_t budget)
    : work_(work),
      budget_(std::max(budget, minimum_memory_budget)),
      io_block_(io_block_for(budget_)),
      arena_capacity_(budget_ / 4),
      strays_(budget_ / 8),
      late_strays_(budget_ / 8) {
  scratch_[0] = std::make_unique_for_overwrite<char[]>(record_room);
  scratch_[1] = std::make_unique_for_overwrite<char[]>(record_room);
}

record_store::~record_store() = default;

// A stream's share of the eighth for the streams' buffers and of the eighth
// for their windows.
std::size_t record_store::stream_share() const {
  return std::clamp<std::size_t>(budget_ / 8 / max_streams, minimum_buffer, max_io_block);
}

// Half the share is the read buffer, the rest two blocks of records read ahead.
std::size_t record_store::stream_block() const { return stream_share() / 2; }

read_ahead_sizes record_store::lane_sizes() const {
  return {stream_share(), std::max(stream_share() / 4, record_room)};
}

std::size_t record_store::stream_buffers() const { return stream_block() + 2 * lane_sizes().block; }

bool record_store::wants_stream(std::uint64_t size, std::size_t decoder_memory) const {
  return size > stream_share() && streams_.size() < max_streams &&
         stream_memory_ + stream_buffers() + decoder_memory <= budget_ / 8;
}

void record_store::add_stream(std::unique_ptr<file_records> records) {
  stream_memory_ += stream_buffers() + records->decoder_memory();
  streams_.push_back(std::move(records));
}

// The streams were read to their ends: which of them ended at damage.
void record_store::note_damage() {
  for (const auto& records : streams_) {
    if (const auto where = records->damage()) damaged_.push_back({records->path(), *where});
  }
}

bool record_store::keep_copy(const std::string& path) {
  kept_ = winenv::open_file(path, winenv::generic_write, winenv::share_none, winenv::disposition::create_always);
  return kept_.valid();
}

void record_store::keep(const char* record, std::size_t length) {
  if (!kept_) return;
  kept_buffer_.append(record, length);
  if (kept_buffer_.size() >= io_block_) keep_flush();
}

void record_store::keep_flush() {
  std::size_t written = 0;
  winenv::write_file(kept_, kept_buffer_.data(), kept_buffer_.size(), written);
  kept_buffer_.clear();
}

// Writes at the end of what the work file holds: merges read it in between.
bool record_store::flush_buffer() {
  if (buffered_ == 0) return true;
  if (interrupted()) return false;
  std::size_t written = 0;
  const auto at = static_cast<std::int64_t>(size_ - buffered_);
  const bool ok = winenv::set_file_pointer(work_.file(), at, winenv::seek_origin::begin) &&
                  winenv::write_file(work_.file(), buffer_.get(), buffered_, written);
  buffered_ = 0;
  return ok;
}

// The runs held in memory move to the work file, and so does everything
// after them.
bool record_store::spill() {
  std::size_t written = 0;
  if (interrupted() || !work_.open() || !winenv::set_file_pointer(work_.file(), 0, winenv::seek_origin::begin) ||
      !winenv::write_file(work_.file(), arena_.get(), static_cast<std::size_t>(size_), written)) {
    return false;
  }
  arena_.reset();
  arena_allocated_ = 0;
  on_disk_ = true;
  return true;
}

// Grows the runs in memory to hold `needed` bytes, by steps of four so that
// few are copied; false (the runs then go to the work file) when that would
// pass the capacity or the memory is not there.
bool record_store::reserve_arena(std::size_t needed) {
  if (needed <= arena_allocated_) return true;
  if (needed > arena_capacity_) return false;
  const std::size_t grown = std::min(arena_capacity_, std::max({needed, 4 * arena_allocated_, io_block_}));
  std::unique_ptr<char[]> larger;
  try {
    larger = std::make_unique_for_overwrite<char[]>(grown);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (size_ > 0) std::memcpy(larger.get(), arena_.get(), static_cast<std::size_t>(size_));
  arena_ = std::move(larger);
  arena_allocated_ = grown;
  return true;
}

bool record_store::append(const char* data, std::size_t length) {
  if (!on_disk_) {
    if (reserve_arena(static_cast<std::size_t>(size_) + length)) {
      std::memcpy(arena_.get() + size_, data, length);
      size_ += length;
      return true;
    }
    if (!spill()) return false;
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(io_block_);
  if (buffered_ + length > io_block_ && !flush_buffer()) return false;
  std::memcpy(buffer_.get() + buffered_, data, length);
  buffered_ += length;
  size_ += length;
  return true;
}

void record_store::close_run() {
  if (size_ > run_begin_) runs_.push_back({run_begin_, size_});
  run_begin_ = size_;
}

// The strays, sorted, become a run; the file's own run goes on after it.
bool record_store::flush_strays() {
  if (strays_.empty()) return true;
  close_run();
  strays_.sort();
  for (std::size_t i = 0; i < strays_.size(); ++i) {
    const std::string_view record = strays_.at(i);
    if (!append(record.data(), record.size() + 1)) return false;
  }
  close_run();
  strays_.clear();
  return true;
}

bool record_store::commit(std::size_t length) {
  const char* record = scratch_[current_].get();
  ++records_;
  keep(record, length);
  if (has_last_ && line_less(without_lf(record, length), without_lf(scratch_[1 - current_].get(), last_length_))) {
    if (!strays_.fits(length) && !flush_strays()) return false;
    strays_.add(record, length);
    return true;
  }
  if (!append(record, length)) return false;
  last_length_ = length;
  has_last_ = true;
  current_ = 1 - current_;
  return true;
}

void record_store::end_file() {
  close_run();
  has_last_ = false;
}

// Too many streams' strays to hold: the streams are read at once instead.
bool record_store::read_streams_at_once() {
  late_strays_.clear();
  for (auto& records : streams_) {
    if (!records->rewind()) return false;
    bool error = false;
    while (const std::size_t length = records->next(room(), error)) {
      if (!commit(length)) return false;
    }
    if (error) return false;
    end_file();
  }
  note_damage();
  streams_.clear();
  return true;
}

// More runs on disk than their buffers can hold at once: groups of them are
// merged into longer runs at the end of the work file first.
bool record_store::combine_runs() {
  const std::size_t fan_in = std::max<std::size_t>(2, budget_ / 4 / minimum_buffer);
  while (on_disk_ && runs_.size() > fan_in) {
    std::vector<run_range> longer;
    for (std::size_t first = 0; first < runs_.size(); first += fan_in) {
      const std::size_t count = std::min(fan_in, runs_.size() - first);
      std::vector<std::unique_ptr<line_source>> owned;
      std::vector<line_source*> sources;
      for (std::size_t i = first; i < first + count; ++i) {
        owned.push_back(
            file_run(work_.file(), runs_[i], std::clamp(budget_ / 4 / count, minimum_buffer, max_io_block)));
        sources.push_back(owned.back().get());
      }
      source_merge merge(sources);
      block_output appended(work_.file(), size_, io_block_);
      if (merge.failed() || !merge.write_all(appended)) return false;
      longer.push_back({size_, appended.position()});
      size_ = appended.position();
    }
    runs_ = std::move(longer);
  }
  run_begin_ = size_;
  return true;
}

bool record_store::merge_into(work_file& output, const std::vector<line_source*>& extra, bool& overflow,
                              bool& nothing) {
  if (!combine_runs()) return false;
  std::vector<std::unique_ptr<line_source>> owned;
  const std::size_t per_run = runs_.empty() ? 0 : std::clamp(budget_ / 4 / runs_.size(), minimum_buffer, max_io_block);
  for (const run_range& range : runs_) {
    owned.push_back(on_disk_ ? file_run(work_.file(), range, per_run) : memory_run(arena_.get(), range));
  }
  std::vector<line_source*> sources = extra;
  for (const auto& source : owned) sources.push_back(source.get());
  // The streams' records are read ahead on a worker thread, which ends
  // with this function whatever way it returns.
  std::unique_ptr<read_ahead> ahead;
  if (!streams_.empty()) {
    std::vector<file_records*> files;
    for (auto& records : streams_) files.push_back(records.get());
    read_ahead::keeper keeper;
    if (kept_) keeper = [this](const char* record, std::size_t length) { keep(record, length); };
    ahead = std::make_unique<read_ahead>(files, lane_sizes(), late_strays_, std::move(keeper),
                                         [this](std::uint64_t records) {
                                           // Shown every 16384 records, as for records merged at once.
                                           const bool shown = (records >> 14) != (streamed_ >> 14);
                                           streamed_ = records;
                                           if (shown) progress_records(this->records());
                                         });
    for (std::size_t i = 0; i < files.size(); ++i) sources.push_back(&ahead->source(i));
  }
  const bool ok = merge_sources(output, sources, nothing);
  overflow = ahead && ahead->overflow();
  return ok;
}

bool record_store::merge_sources(work_file& output, const std::vector<line_source*>& sources, bool& nothing) {
  source_merge merge(sources);
  if (merge.failed()) return false;
  nothing = merge.empty();
  if (nothing) return true;
  if (!output.open()) return false;
  block_output writer(output.file(), 0, io_block_,
                      output.replaces_a_file() ? block_output::kind::output_over_old : block_output::kind::output);
  return merge.write_all(writer) &&
         winenv::set_file_pointer(output.file(), static_cast<std::int64_t>(writer.position()),
                                  winenv::seek_origin::begin) &&
         winenv::set_end_of_file(output.file());
}

// The output so far is one sorted run: it goes to the work file and is
// merged again with the streams' strays.
bool record_store::merge_late_strays(work_file& output) {
  late_strays_.sort();
  std::uint64_t length = 0;
  {
    winenv::File& in = output.file();
    if (!winenv::set_file_pointer(in, 0, winenv::seek_origin::begin) || !work_.open()) return false;
    block_output copy(work_.file(), 0, io_block_);
    auto block = std::make_unique_for_overwrite<char[]>(io_block_);
    for (;;) {
      std::size_t got = 0;
      if (!winenv::read_file(in, block.get(), io_block_, got)) return false;
      if (got == 0) break;
      if (!copy.write(block.get(), got)) return false;
      length += got;
    }
    if (!copy.finish()) return false;
  }
  runs_ = {{0, length}};
  size_ = run_begin_ = length;
  on_disk_ = true;
  arena_.reset();
  arena_allocated_ = 0;
  note_damage();
  streams_.clear();
  const auto strays = late_strays_.source();
  bool overflow = false;
  bool nothing = false;
  const bool ok = merge_into(output, {strays.get()}, overflow, nothing);
  late_strays_.clear();
  return ok;
}

bool record_store::write_sorted(work_file& output, bool& nothing) {
  close_run();
  if (!flush_strays()) return false;
  if (on_disk_ && !flush_buffer()) return false;
  buffer_.reset();
  // The kept copy so far, and where the streams' records begin in it.
  std::int64_t kept_mark = 0;
  if (kept_) {
    keep_flush();
    winenv::set_file_pointer(kept_, 0, winenv::seek_origin::current, &kept_mark);
  }
  progress_writing();
  progress_records(records());
  bool overflow = false;
  bool ok = merge_into(output, {}, overflow, nothing);
  if (overflow) {
    // Too many of the streams' records out of order to hold: read them at
    // once into runs, as smaller files are, and merge again.
    if (kept_) {
      kept_buffer_.clear();
      winenv::set_file_pointer(kept_, kept_mark, winenv::seek_origin::begin);
      winenv::set_end_of_file(kept_);
    }
    streamed_ = 0;  // counted again as they are read at once
    ok = read_streams_at_once() && flush_strays() && (!on_disk_ || flush_buffer());
    buffer_.reset();
    overflow = false;
    ok = ok && merge_into(output, {}, overflow, nothing);
  }
  if (kept_) {
    keep_flush();
    kept_.close();
  }
  if (ok && !late_strays_.empty() && !merge_late_strays(output)) return false;
  if (ok) note_damage();
  progress_records(records());
  return ok;
}

}  // namespace mergelog
