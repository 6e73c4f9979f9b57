#include "byte_source.h"

#include <algorithm>
#include <cstring>

#include "decoder.h"

namespace mergelog {
namespace {

// A plain file, its first bytes (read to tell the format) given back first
// so that the file is never sought back and reads as it always did.
class file_source : public byte_source {
 public:
  file_source(winenv::File file, std::string first) : file_(std::move(file)), first_(std::move(first)) {}
  bool read(char* into, std::size_t room, std::size_t& got) override {
    if (at_ < first_.size()) {
      got = std::min(room, first_.size() - at_);
      std::memcpy(into, first_.data() + at_, got);
      at_ += got;
      return true;
    }
    return winenv::read_file(file_, into, room, got);
  }
  bool rewind() override {
    first_.clear();
    at_ = 0;
    return winenv::set_file_pointer(file_, 0, winenv::seek_origin::begin);
  }

 private:
  winenv::File file_;
  std::string first_;
  std::size_t at_ = 0;
};

}  // namespace

std::unique_ptr<byte_source> file_bytes(winenv::File file) {
  return std::make_unique<file_source>(std::move(file), std::string());
}

std::unique_ptr<byte_source> open_bytes(winenv::File file) {
  std::string first(signature_length, '\0');
  std::size_t have = 0;
  while (have < first.size()) {
    std::size_t got = 0;
    if (!winenv::read_file(file, first.data() + have, first.size() - have, got)) return nullptr;
    if (got == 0) break;
    have += got;
  }
  first.resize(have);
  if (compression_of(first) != compression::none) return compressed_bytes(std::move(file), std::move(first));
  return std::make_unique<file_source>(std::move(file), std::move(first));
}

}  // namespace mergelog
