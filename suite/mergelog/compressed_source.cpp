// The text of a compressed file: its bytes read in blocks and fed to the
// decoder of its format. Members, streams or frames that follow one another
// are read in turn; the text ends cleanly only where one of them ends with
// the file. Damage, trailing bytes that start no new member, or a file cut
// short end the text where the decoder stopped, and the source remembers
// where, for the run to report.
#include <memory>

#include "byte_source.h"
#include "decoder.h"

namespace mergelog {
namespace {

constexpr std::size_t input_block = 128u * 1024;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

class compressed_source : public byte_source {
 public:
  compressed_source(winenv::File file, std::unique_ptr<decoder> decoding, const std::string& first)
      : file_(std::move(file)),
        decoder_(std::move(decoding)),
        input_(std::make_unique_for_overwrite<unsigned char[]>(input_block)) {
    first.copy(reinterpret_cast<char*>(input_.get()), first.size());
    filled_ = first.size();
  }

  bool read(char* into, std::size_t room, std::size_t& got) override {
    got = 0;
    while (got == 0 && !ended_) {
      if (at_ == filled_ && !eof_ && !refill()) return false;
      const decode_step step = decoder_->step(input_.get() + at_, filled_ - at_, into, room, eof_);
      at_ += step.consumed;
      consumed_ += step.consumed;
      text_ += step.produced;
      got = step.produced;
      after(step);
    }
    return true;
  }

  bool rewind() override {
    if (!winenv::set_file_pointer(file_, 0, winenv::seek_origin::begin)) return false;
    decoder_->reset();
    at_ = filled_ = 0;
    consumed_ = text_ = 0;
    eof_ = ended_ = boundary_ = false;
    damage_.reset();
    return true;
  }

  std::optional<damage_point> damage() const override { return damage_; }
  std::size_t decoder_memory() const override { return decoder_->memory() + input_block; }

 private:
  // What a step means for the text: on, ended cleanly, or ended at damage.
  void after(const decode_step& step) {
    if (step.state == decoded::damaged) return stop_damaged();
    if (step.state == decoded::frame_end) {
      boundary_ = true;
      if (at_ == filled_ && eof_) {
        ended_ = true;
      } else {
        decoder_->reset();
      }
      return;
    }
    if (step.consumed > 0) boundary_ = false;
    if (step.consumed > 0 || step.produced > 0) return;
    // No progress: at the end of the file the text ends, cleanly only
    // between members; with input left the decoder is stuck on it.
    if (at_ == filled_ && eof_ && boundary_) {
      ended_ = true;
    } else if (at_ < filled_ || eof_) {
      stop_damaged();
    }
  }

  void stop_damaged() {
    damage_ = damage_point{text_, consumed_};
    ended_ = true;
  }

  bool refill() {
    at_ = filled_ = 0;
    std::size_t got = 0;
    if (!winenv::read_file(file_, reinterpret_cast<char*>(input_.get()), input_block, got)) return false;
    filled_ = got;
    eof_ = got == 0;
    return true;
  }

  winenv::File file_;
  std::unique_ptr<decoder> decoder_;
  std::unique_ptr<unsigned char[]> input_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t consumed_ = 0;  // file bytes taken by the decoder
  std::uint64_t text_ = 0;      // text bytes given
  bool eof_ = false;
  bool ended_ = false;
  bool boundary_ = false;  // the last member ended and no byte of another was taken
  std::optional<damage_point> damage_;
};

}  // namespace

compression compression_of(std::string_view first) {
  if (starts_with(first, "\x1f\x8b")) return compression::gzip;
  if (starts_with(first, std::string_view("\xfd"
                                          "7zXZ\0",
                                          6)))
    return compression::xz;
  if (starts_with(first, "\x28\xb5\x2f\xfd")) return compression::zstd;
  // A zstd skippable frame (magic 0x184D2A50 to 0x184D2A5F), which pzstd
  // writes first; libzstd passes over it.
  if (first.size() >= 4 && (static_cast<unsigned char>(first[0]) & 0xF0) == 0x50 &&
      first.substr(1, 3) == "\x2a\x4d\x18")
    return compression::zstd;
  return compression::none;
}

std::unique_ptr<decoder> decoder_for(compression format) {
  switch (format) {
    case compression::gzip:
      return gzip_decoder();
    case compression::xz:
      return xz_decoder();
    case compression::zstd:
      return zstd_decoder();
    case compression::none:
      break;
  }
  return nullptr;
}

std::unique_ptr<byte_source> compressed_bytes(winenv::File file, std::string first) {
  return std::make_unique<compressed_source>(std::move(file), decoder_for(compression_of(first)), first);
}

}  // namespace mergelog
