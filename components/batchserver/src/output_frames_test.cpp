/*
 * Pushes known bytes through a real pipe, lets output_frames read them back, and parses the
 * resulting frames to check that the joined bodies equal what was written.
 */
#include "output_frames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "batchserver/wire.h"
#include "winenv/descriptor.h"

namespace batchserver {
namespace {

// The frames of one read: each body at most wire::max_body bytes, every one full
// but the last, of the given type; their bodies joined.
std::string bodies_of(const output_frames& frames, std::int32_t type) {
  std::string joined;
  std::size_t at = 0;
  while (at < frames.size()) {
    EXPECT_LE(at + 8, frames.size());
    EXPECT_EQ(wire::get_int32(frames.data() + at), type);
    const auto length = static_cast<std::size_t>(wire::get_int32(frames.data() + at + 4));
    EXPECT_LE(length, wire::max_body);
    EXPECT_LE(at + 8 + length, frames.size());
    // Only a frame that ends exactly at size() may be short; one with more bytes behind it must be
    // full.
    if (at + 8 + length < frames.size()) {
      EXPECT_EQ(length, wire::max_body) << "a short frame before the last";
    }
    joined.append(frames.data() + at + 8, length);
    at += 8 + length;
  }
  return joined;
}

TEST(BatchServerOutputFrames, OneReadBecomesFullFramesAndTheRest) {
  constexpr std::size_t max_body = wire::max_body;
  constexpr std::size_t most = output_frames::capacity * max_body;
  // Sizes on either side of the frame boundary and of the read limit: most + 1 needs a second
  // read, which brings a single byte.
  for (const std::size_t size : {std::size_t{1}, max_body, max_body + 1, 3 * max_body + 5, most, most + 1}) {
    winenv::Descriptor read_end;
    winenv::Descriptor write_end;
    ASSERT_TRUE(winenv::open_pipe(read_end, write_end));
    // The whole output is written before anything reads, so the pipe must hold most + 1 bytes or
    // the write would block forever.
    ASSERT_GE(::fcntl(write_end.get(), F_SETPIPE_SZ, 1 << 20), static_cast<int>(most + 1));
    std::string output(size, '\0');
    // The letters repeat every 23 bytes, out of step with the body size, so swapped bodies would
    // show.
    for (std::size_t i = 0; i < size; ++i) output[i] = static_cast<char>('a' + i % 23);
    ASSERT_EQ(::write(write_end.get(), output.data(), size), static_cast<ssize_t>(size));
    // With the write end closed, the loop below gets 0 once the pipe is drained instead of
    // waiting.
    write_end.reset();
    output_frames frames;
    std::string relayed;
    for (ssize_t got; (got = frames.read_from(read_end.get(), wire::exec_stderr)) > 0;) {
      EXPECT_LE(static_cast<std::size_t>(got), most);
      relayed += bodies_of(frames, wire::exec_stderr);
    }
    EXPECT_EQ(frames.size(), 0u) << "nothing is framed at the end of the stream";
    EXPECT_EQ(relayed, output) << size << " bytes";
  }
}

}  // namespace
}  // namespace batchserver
