// gzip through zlib: one member at a time (the source starts the next one
// after a member ends, as `cat a.gz b.gz` and gzip -d read them).
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "decoder.h"

namespace mergelog {
namespace {

// The gzip header only (16 added to the window bits), with the largest window.
constexpr int gzip_window_bits = 15 + 16;

class gzip : public decoder {
 public:
  gzip() {
    if (inflateInit2(&stream_, gzip_window_bits) != Z_OK) throw std::bad_alloc();
  }
  ~gzip() override { inflateEnd(&stream_); }
  gzip(const gzip&) = delete;
  gzip& operator=(const gzip&) = delete;

  decode_step step(const unsigned char* in, std::size_t in_length, char* out, std::size_t out_length,
                   bool /*last*/) override {
    const auto in_given = static_cast<uInt>(std::min<std::size_t>(in_length, UINT_MAX));
    const auto out_given = static_cast<uInt>(std::min<std::size_t>(out_length, UINT_MAX));
    stream_.next_in = const_cast<Bytef*>(in);  // zlib's interface is not const, it only reads
    stream_.avail_in = in_given;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = out_given;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    const decode_step done{in_given - stream_.avail_in, out_given - stream_.avail_out, decoded::more};
    if (result == Z_STREAM_END) return {done.consumed, done.produced, decoded::frame_end};
    if (result == Z_OK || result == Z_BUF_ERROR) return done;
    return {done.consumed, done.produced, decoded::damaged};
  }
  void reset() override { inflateReset(&stream_); }
  // The 32 KiB window and zlib's state.
  std::size_t memory() const override { return 64u * 1024; }

 private:
  z_stream stream_{};
};

}  // namespace

std::unique_ptr<decoder> gzip_decoder() { return std::make_unique<gzip>(); }

}  // namespace mergelog
