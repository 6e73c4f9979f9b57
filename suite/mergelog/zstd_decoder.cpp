// zstd through libzstd: frames one after another are decoded in turn by the
// same stream, which tells the end of each.
#include <zstd.h>
#include <zstd_errors.h>

#include <new>

#include "decoder.h"

namespace mergelog {
namespace {

class zstd : public decoder {
 public:
  zstd() : stream_(ZSTD_createDStream()) {
    if (stream_ == nullptr) throw std::bad_alloc();
  }
  ~zstd() override { ZSTD_freeDStream(stream_); }
  zstd(const zstd&) = delete;
  zstd& operator=(const zstd&) = delete;

  decode_step step(const unsigned char* in, std::size_t in_length, char* out, std::size_t out_length,
                   bool /*last*/) override {
    ZSTD_inBuffer input{in, in_length, 0};
    ZSTD_outBuffer output{out, out_length, 0};
    const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
    if (ZSTD_isError(result) != 0) {
      if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) throw std::bad_alloc();
      return {input.pos, output.pos, decoded::damaged};
    }
    return {input.pos, output.pos, result == 0 ? decoded::frame_end : decoded::more};
  }
  void reset() override { ZSTD_DCtx_reset(stream_, ZSTD_reset_session_only); }
  // zstd's levels up to 19 use windows of at most 8 MiB.
  std::size_t memory() const override { return 10u << 20; }

 private:
  ZSTD_DStream* stream_;
};

}  // namespace

std::unique_ptr<decoder> zstd_decoder() { return std::make_unique<zstd>(); }

}  // namespace mergelog
