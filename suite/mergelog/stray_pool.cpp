/*
 * Keeps records back to back in one block with an index of offsets and lengths, so sorting moves
 * index entries and not bytes. A merge reads through source(), which follows the index as it
 * stands: sort() has to come first. A later add() may move the block and leave earlier views
 * dangling.
 */
#include "stray_pool.h"

#include <algorithm>
#include <cstring>

namespace mergelog {
namespace {

class pool_source : public line_source {
 public:
  explicit pool_source(const stray_pool& pool) : pool_(pool) {}
  bool advance() override {
    if (next_ >= pool_.size()) return false;
    line_ = pool_.at(next_++);
    return true;
  }
  std::string_view line() const override { return line_; }
  bool failed() const override { return false; }

 private:
  const stray_pool& pool_;
  std::size_t next_ = 0;
  std::string_view line_;
};

}  // namespace

void stray_pool::add(const char* record, std::size_t length) {
  if (used_ + length > allocated_) {
    constexpr std::size_t first = 256u * 1024;
    // Doubles from 256 KiB up to the capacity: a full 256 KiB block becomes 512 KiB, or 300 KiB if
    // that is the capacity. The copy below stays in bounds only because fits() was checked.
    const std::size_t grown = std::min(capacity_, std::max({used_ + length, 2 * allocated_, first}));
    auto larger = std::make_unique_for_overwrite<char[]>(grown);
    if (used_ > 0) std::memcpy(larger.get(), bytes_.get(), used_);
    bytes_ = std::move(larger);
    allocated_ = grown;
  }
  std::memcpy(bytes_.get() + used_, record, length);
  index_.emplace_back(static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(length));
  used_ += length;
}

std::string_view stray_pool::at(std::size_t i) const { return {bytes_.get() + index_[i].first, index_[i].second - 1}; }

void stray_pool::sort() {
  const char* base = bytes_.get();
  std::sort(index_.begin(), index_.end(), [base](const index_entry& a, const index_entry& b) {
    return line_less({base + a.first, a.second - 1}, {base + b.first, b.second - 1});
  });
}

std::unique_ptr<line_source> stray_pool::source() const { return std::make_unique<pool_source>(*this); }

void stray_pool::clear() {
  bytes_.reset();
  allocated_ = 0;
  index_ = {};
  used_ = 0;
}

}  // namespace mergelog
