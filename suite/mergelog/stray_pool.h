// Records that came out of order in their file, set aside in memory up to a
// capacity and sorted when they are needed. The memory grows with the
// records; the capacity is only its ceiling.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "run_merge.h"

namespace mergelog {

class stray_pool {
 public:
  // Offsets are 32 bits: the capacity stops below 4 GiB.
  explicit stray_pool(std::size_t capacity) : capacity_(std::min<std::size_t>(capacity, UINT32_MAX)) {}
  // Room for one more record of `length` bytes (its index counted).
  bool fits(std::size_t length) const {
    return used_ + length + (index_.size() + 1) * sizeof(index_entry) <= capacity_;
  }
  // The record with its LF; the caller checked fits().
  void add(const char* record, std::size_t length);
  bool empty() const { return index_.empty(); }
  // The records in order, each without its LF.
  void sort();
  std::size_t size() const { return index_.size(); }
  std::string_view at(std::size_t i) const;
  // The sorted records as a source for a merge (valid until clear()).
  std::unique_ptr<line_source> source() const;
  // Forgets the records and gives back the memory.
  void clear();

 private:
  using index_entry = std::pair<std::uint32_t, std::uint32_t>;  // offset, length with LF
  std::size_t capacity_;
  std::unique_ptr<char[]> bytes_;
  std::size_t allocated_ = 0;
  std::size_t used_ = 0;
  std::vector<index_entry> index_;
};

}  // namespace mergelog
