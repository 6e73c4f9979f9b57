#include "byte_source.h"

namespace mergelog {
namespace {

class file_source : public byte_source {
 public:
  explicit file_source(winenv::File file) : file_(std::move(file)) {}
  bool read(char* into, std::size_t room, std::size_t& got) override {
    return winenv::read_file(file_, into, room, got);
  }
  bool rewind() override { return winenv::set_file_pointer(file_, 0, winenv::seek_origin::begin); }

 private:
  winenv::File file_;
};

}  // namespace

std::unique_ptr<byte_source> file_bytes(winenv::File file) { return std::make_unique<file_source>(std::move(file)); }

}  // namespace mergelog
