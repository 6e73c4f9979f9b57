// The decompressors behind compressed logs: gzip (zlib), xz (liblzma) and
// zstd (libzstd), each driven the same way by the compressed byte source,
// which feeds them the file's bytes and takes their text. The format is
// told by the file's first bytes, so a rotated log is read whatever it is
// named.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace mergelog {

enum class decoded { more, frame_end, damaged };

struct decode_step {
  std::size_t consumed;  // input bytes taken
  std::size_t produced;  // text bytes written
  decoded state;         // frame_end: a member, stream or frame ended right at `consumed`
};

class decoder {
 public:
  virtual ~decoder() = default;
  // Decodes from `in` into `out`; `last` says no input follows `in`. Throws
  // std::bad_alloc when the library runs out of memory.
  virtual decode_step step(const unsigned char* in, std::size_t in_length, char* out, std::size_t out_length,
                           bool last) = 0;
  // Ready for the next member, or for the file read again from its start.
  virtual void reset() = 0;
  // What the decoder takes at most for files of the usual presets, counted
  // against the memory of the files read while the output is written.
  virtual std::size_t memory() const = 0;
};

// Bytes needed to tell the format.
inline constexpr std::size_t signature_length = 6;

enum class compression { none, gzip, xz, zstd };

// The format of a file starting with `first` (up to signature_length bytes).
compression compression_of(std::string_view first);

// The decoder of a format other than none.
std::unique_ptr<decoder> decoder_for(compression format);

std::unique_ptr<decoder> gzip_decoder();
std::unique_ptr<decoder> xz_decoder();
std::unique_ptr<decoder> zstd_decoder();

}  // namespace mergelog
