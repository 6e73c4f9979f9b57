/*
 * Hands out zero-filled memory by moving an offset through the newest calloc block. When too
 * little of it is left, a new block is chained in and the old remainder stays unused. Text copies
 * and nodes both come from here, and the destructor walks the chain to release all blocks.
 */
#include <cstdlib>
#include <cstring>

#include "conftree/conf_node.h"

namespace conftree {

arena::~arena() {
  while (last_ != nullptr) {
    // Read before the free, because the link lies inside the block itself.
    block* previous = last_->previous;
    std::free(last_);
    last_ = previous;
  }
}

void* arena::allocate(std::size_t size) {
  size = (size + 7) & ~static_cast<std::size_t>(7);
  if (last_ == nullptr || last_->size - last_->used < size) {
    // With a 24-byte header, a request of 100 becomes 104, then 144, so the block takes 4096 bytes
    // and offers 4072.
    const std::size_t bytes = ((size + 16 + sizeof(block)) + 4095) & ~static_cast<std::size_t>(4095);
    auto* fresh = static_cast<block*>(std::calloc(1, bytes));
    if (fresh == nullptr) return nullptr;
    fresh->previous = last_;
    fresh->size = bytes - sizeof(block);
    fresh->used = 0;
    last_ = fresh;
  }
  char* memory = reinterpret_cast<char*>(last_ + 1) + last_->used;
  last_->used += size;
  return memory;
}

std::string_view arena::copy(std::string_view text) {
  auto* memory = static_cast<char*>(allocate(text.size() + 1));
  if (memory == nullptr) return {};
  if (!text.empty()) std::memcpy(memory, text.data(), text.size());
  return {memory, text.size()};
}

conf_node* arena::node() {
  auto* made = static_cast<conf_node*>(allocate(sizeof(conf_node)));
  if (made != nullptr) {
    // Zero filling already gives null links, but a zeroed view has null data, so both texts are
    // pointed at the shared empty string.
    made->name = empty();
    made->args = empty();
  }
  return made;
}

std::string_view arena::empty() {
  static const char shared[] = "";
  // Like every copied field, the empty one ends in a NUL its view leaves out, so data() is a C string.
  return {shared, 0};  // NOLINT(bugprone-string-constructor)
}

}  // namespace conftree
