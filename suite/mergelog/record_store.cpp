#include "record_store.h"

#include <algorithm>
#include <cstring>

#include "progress.h"
#include "run_merge.h"
#include "winenv/file_system.h"

namespace mergelog {
namespace {

constexpr std::size_t max_io_block = 4u << 20;
// A file run's merge buffer holds at least two of the longest records.
constexpr std::size_t minimum_run_buffer = 2 * record_room;

std::string_view without_lf(const char* record, std::size_t length) { return {record, length - 1}; }

}  // namespace

std::size_t io_block_for(std::size_t budget) {
  return std::clamp<std::size_t>(budget / 16, minimum_run_buffer, max_io_block);
}

record_store::record_store(work_file& work, std::size_t budget)
    : work_(work),
      budget_(std::max(budget, minimum_memory_budget)),
      io_block_(io_block_for(budget_)),
      arena_capacity_(budget_ / 2),
      strays_capacity_(budget_ / 4) {
  scratch_[0] = std::make_unique<char[]>(record_room);
  scratch_[1] = std::make_unique<char[]>(record_room);
}

record_store::~record_store() = default;

bool record_store::flush_buffer() {
  if (buffered_ == 0) return true;
  std::size_t written = 0;
  const bool ok = winenv::write_file(work_.file(), buffer_.get(), buffered_, written);
  buffered_ = 0;
  return ok;
}

// The runs held in memory move to the work file, and so does everything
// after them.
bool record_store::spill() {
  std::size_t written = 0;
  if (!work_.open() || !winenv::write_file(work_.file(), arena_.get(), static_cast<std::size_t>(size_), written)) {
    return false;
  }
  arena_.reset();
  buffer_ = std::make_unique<char[]>(io_block_);
  on_disk_ = true;
  return true;
}

bool record_store::append(const char* data, std::size_t length) {
  if (!on_disk_) {
    if (size_ + length <= arena_capacity_) {
      if (!arena_) arena_ = std::make_unique<char[]>(arena_capacity_);
      std::memcpy(arena_.get() + size_, data, length);
      size_ += length;
      return true;
    }
    if (!spill()) return false;
  }
  if (buffered_ + length > io_block_ && !flush_buffer()) return false;
  std::memcpy(buffer_.get() + buffered_, data, length);
  buffered_ += length;
  size_ += length;
  return true;
}

bool record_store::close_run() {
  if (size_ > run_begin_) runs_.push_back({run_begin_, size_});
  run_begin_ = size_;
  return true;
}

// The strays, sorted, become a run; the file's own run goes on after it.
bool record_store::flush_strays() {
  if (stray_index_.empty()) return true;
  close_run();
  const char* base = strays_.get();
  std::sort(stray_index_.begin(), stray_index_.end(), [base](const auto& a, const auto& b) {
    return line_less(without_lf(base + a.first, a.second), without_lf(base + b.first, b.second));
  });
  for (const auto& [offset, length] : stray_index_) {
    if (!append(base + offset, length)) return false;
  }
  close_run();
  stray_index_.clear();
  strays_used_ = 0;
  return true;
}

bool record_store::keep_copy(const std::string& path) {
  kept_ = winenv::open_file(path, winenv::generic_write, winenv::share_none, winenv::disposition::create_always);
  return kept_.valid();
}

bool record_store::commit(std::size_t length) {
  const char* record = scratch_[current_].get();
  ++records_;
  bytes_ += length;
  if (kept_) {
    kept_buffer_.append(record, length);
    std::size_t written = 0;
    if (kept_buffer_.size() >= io_block_) winenv::write_file(kept_, kept_buffer_.data(), kept_buffer_.size(), written);
    if (kept_buffer_.size() >= io_block_) kept_buffer_.clear();
  }
  if (has_last_ && line_less(without_lf(record, length), without_lf(scratch_[1 - current_].get(), last_length_))) {
    const std::size_t index_bytes = (stray_index_.size() + 1) * sizeof stray_index_.front();
    if (strays_used_ + length + index_bytes > strays_capacity_ && !flush_strays()) return false;
    if (!strays_) strays_ = std::make_unique<char[]>(strays_capacity_);
    std::memcpy(strays_.get() + strays_used_, record, length);
    stray_index_.emplace_back(static_cast<std::uint32_t>(strays_used_), static_cast<std::uint32_t>(length));
    strays_used_ += length;
    return true;
  }
  if (!append(record, length)) return false;
  last_length_ = length;
  has_last_ = true;
  current_ = 1 - current_;
  return true;
}

bool record_store::end_file() {
  close_run();
  has_last_ = false;
  return true;
}

bool record_store::write_sorted(const std::string& output) {
  if (kept_) {
    std::size_t written = 0;
    winenv::write_file(kept_, kept_buffer_.data(), kept_buffer_.size(), written);
    kept_.close();
  }
  close_run();
  bool ok = flush_strays();
  strays_.reset();
  stray_index_ = {};
  if (ok && on_disk_) ok = flush_buffer();
  buffer_.reset();
  winenv::File out;
  if (ok) {
    out = winenv::open_file(output, winenv::generic_write, winenv::share_none, winenv::disposition::create_always);
    ok = out.valid();
  }
  if (!ok) return false;
  const run_bytes bytes{on_disk_ ? nullptr : arena_.get(), on_disk_ ? &work_.file() : nullptr};
  const std::size_t merge_memory = budget_ / 2;
  const std::size_t fan_in = std::max<std::size_t>(2, merge_memory / minimum_run_buffer);
  // Too many runs on disk for one merge: merge them in groups into longer
  // runs at the end of the work file first.
  std::vector<run_range> runs;
  for (const range& r : runs_) runs.push_back({r.begin, r.end});
  std::uint64_t end = size_;
  while (ok && on_disk_ && runs.size() > fan_in) {
    std::vector<run_range> longer;
    for (std::size_t i = 0; ok && i < runs.size(); i += fan_in) {
      const std::vector<run_range> group(runs.begin() + static_cast<std::ptrdiff_t>(i),
                                         runs.begin() + static_cast<std::ptrdiff_t>(std::min(runs.size(), i + fan_in)));
      block_output appended(work_.file(), end, io_block_);
      ok = merge_runs(bytes, group, std::min(io_block_, merge_memory / group.size()), appended);
      longer.push_back({end, appended.position()});
      end = appended.position();
    }
    runs = std::move(longer);
  }
  progress_writing(size_);
  block_output writer(out, 0, io_block_, true);
  const std::size_t per_run = runs.empty() ? io_block_ : std::max(minimum_run_buffer, merge_memory / runs.size());
  ok = ok && merge_runs(bytes, runs, std::min(per_run, std::max(io_block_, minimum_run_buffer)), writer);
  out.close();
  if (!ok) winenv::delete_file(output);
  return ok;
}

}  // namespace mergelog
