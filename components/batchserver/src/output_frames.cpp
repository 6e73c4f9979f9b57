/*
 * Scatters one read of a descriptor over the body slots of a reused buffer, then fills in the
 * header gaps between them, so the bytes form contiguous frames.
 */
#include "output_frames.h"

#include <sys/uio.h>

#include "batchserver/wire.h"

namespace batchserver {
namespace {

constexpr std::size_t frame_size = wire::header_size + wire::max_body;

}  // namespace

output_frames::output_frames() : bytes_(capacity * frame_size) {}

ssize_t output_frames::read_from(int fd, std::int32_t type) {
  iovec bodies[capacity];
  for (std::size_t i = 0; i < capacity; ++i) {
    bodies[i] = {bytes_.data() + i * frame_size + wire::header_size, wire::max_body};
  }
  // Cleared before the read, so that end of stream or an error leaves no earlier frames to be sent
  // again.
  size_ = 0;
  const ssize_t got = ::readv(fd, bodies, static_cast<int>(capacity));
  if (got <= 0) return got;
  // readv fills the bodies in order: every frame is full but the last.
  std::size_t left = static_cast<std::size_t>(got);
  for (char* frame = bytes_.data(); left > 0; frame += frame_size) {
    const std::size_t length = left < wire::max_body ? left : wire::max_body;
    // max_body + 1 bytes give a full frame, then one of length 1.
    wire::put_header(frame, type, static_cast<std::int32_t>(length));
    size_ += wire::header_size + length;
    left -= length;
  }
  return got;
}

}  // namespace batchserver
