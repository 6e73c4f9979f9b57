// Where the bytes of a merged log come from. The line reader takes them
// from this interface only, so that a log can be read from something other
// than a plain file (a decompressor, say) without the reader, the records
// or the merge knowing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "winenv/file.h"

namespace mergelog {

// Where a compressed file's text stops short of its end: the bytes of text
// given before the damage, and how far into the file the decoder got.
struct damage_point {
  std::uint64_t text_bytes;
  std::uint64_t file_bytes;
};

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Up to `room` bytes at `into`; `got` is 0 at the end. False on a read
  // error. A source may be read on another thread than the one that made it,
  // but by one thread at a time.
  virtual bool read(char* into, std::size_t room, std::size_t& got) = 0;
  // Back to the first byte, to be read again; false when it cannot be.
  virtual bool rewind() = 0;
  // Set once the end was met at damage (a compressed file damaged or cut
  // short) rather than at the end of the text.
  virtual std::optional<damage_point> damage() const { return std::nullopt; }
  // The memory its decoder may take; 0 for a plain file.
  virtual std::size_t decoder_memory() const { return 0; }
};

// The bytes of an open file, from where it stands.
std::unique_ptr<byte_source> file_bytes(winenv::File file);

// The text of a file open at its start: decompressed when its first bytes
// are the signature of gzip, xz or zstd, else its bytes as they are. None
// when the first bytes cannot be read.
std::unique_ptr<byte_source> open_bytes(winenv::File file);

// A file's text through a decoder; `first` holds the bytes already read
// from its start.
std::unique_ptr<byte_source> compressed_bytes(winenv::File file, std::string first);

}  // namespace mergelog
