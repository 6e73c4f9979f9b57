#include "answer_reader.h"

#include <cstring>

namespace batch {
namespace {

// What one read may take: many full messages (8 + 8192 bytes each).
constexpr std::size_t buffer_size = 256 * 1024;

}  // namespace

answer_reader::answer_reader(winenv::Pipe& pipe) : pipe_(pipe), buffer_(buffer_size) {}

bool answer_reader::need(std::size_t count, std::size_t& available) {
  if (start_ == end_) start_ = end_ = 0;
  if (end_ - start_ < count && buffer_.size() - start_ < count) {
    // Too little room behind what is left: move it to the front (at most
    // one message's worth).
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  while (end_ - start_ < count) {
    std::size_t got = 0;
    if (!winenv::read_pipe_some(pipe_, buffer_.data() + end_, buffer_.size() - end_, got)) {
      available = end_ - start_;
      return false;
    }
    end_ += got;
  }
  available = count;
  return true;
}

}  // namespace batch
