// xz through liblzma: concatenated streams and their padding are read whole
// by the library itself, which needs to be told where the input ends.
#include <lzma.h>

#include <cstdint>
#include <new>

#include "decoder.h"

namespace mergelog {
namespace {

class xz : public decoder {
 public:
  xz() { start(); }
  ~xz() override { lzma_end(&stream_); }
  xz(const xz&) = delete;
  xz& operator=(const xz&) = delete;

  decode_step step(const unsigned char* in, std::size_t in_length, char* out, std::size_t out_length,
                   bool last) override {
    stream_.next_in = in;
    stream_.avail_in = in_length;
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = out_length;
    const lzma_ret result = lzma_code(&stream_, last ? LZMA_FINISH : LZMA_RUN);
    if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
    const decode_step done{in_length - stream_.avail_in, out_length - stream_.avail_out, decoded::more};
    if (result == LZMA_STREAM_END) return {done.consumed, done.produced, decoded::frame_end};
    // LZMA_BUF_ERROR is no progress: the source tells a file cut short by it.
    if (result == LZMA_OK || result == LZMA_BUF_ERROR) return done;
    return {done.consumed, done.produced, decoded::damaged};
  }
  void reset() override {
    lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    start();
  }
  // xz's default preset (-6) uses an 8 MiB dictionary.
  std::size_t memory() const override { return 10u << 20; }

 private:
  void start() {
    if (lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
  }
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<decoder> xz_decoder() { return std::make_unique<xz>(); }

}  // namespace mergelog
