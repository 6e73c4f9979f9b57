#include "output_frames.h"

#include <sys/uio.h>

#include <cstring>

#include "protocol.h"

namespace batchserver {
namespace {

constexpr std::size_t frame_size = 8 + max_body;

void put_header(char* at, std::int32_t type, std::size_t length) {
  const auto size = static_cast<std::int32_t>(length);
  std::memcpy(at, &type, 4);
  std::memcpy(at + 4, &size, 4);
}

}  // namespace

output_frames::output_frames() : bytes_(capacity * frame_size) {}

ssize_t output_frames::read_from(int fd, std::int32_t type) {
  iovec bodies[capacity];
  for (std::size_t i = 0; i < capacity; ++i) bodies[i] = {bytes_.data() + i * frame_size + 8, max_body};
  size_ = 0;
  const ssize_t got = ::readv(fd, bodies, static_cast<int>(capacity));
  if (got <= 0) return got;
  // readv fills the bodies in order: every frame is full but the last.
  std::size_t left = static_cast<std::size_t>(got);
  for (char* frame = bytes_.data(); left > 0; frame += frame_size) {
    const std::size_t length = left < max_body ? left : max_body;
    put_header(frame, type, length);
    size_ += 8 + length;
    left -= length;
  }
  return got;
}

}  // namespace batchserver
