// Where the bytes of a merged log come from. The line reader takes them
// from this interface only, so that a log can be read from something other
// than a plain file (a decompressor, say) without the reader, the records
// or the merge knowing.
#pragma once

#include <cstddef>
#include <memory>

#include "winenv/file.h"

namespace mergelog {

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Up to `room` bytes at `into`; `got` is 0 at the end. False on a read
  // error. A source may be read on another thread than the one that made it,
  // but by one thread at a time.
  virtual bool read(char* into, std::size_t room, std::size_t& got) = 0;
  // Back to the first byte, to be read again; false when it cannot be.
  virtual bool rewind() = 0;
};

// The bytes of an open file, from where it stands.
std::unique_ptr<byte_source> file_bytes(winenv::File file);

}  // namespace mergelog
