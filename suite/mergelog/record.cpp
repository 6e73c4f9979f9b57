#include "record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mergelog {
namespace {

// The name alone leaves no room for the line: the record ends after the
// sequence number.
constexpr std::size_t room_for_name = max_record - 35;

// "%04lld" for the non-negative numbers used here.
char* put_number(char* out, long long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int pad = n; pad < 4; ++pad) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

// Each byte as written: the control characters (1 to 31, 127) as '?'.
struct byte_table {
  char to[256];
  constexpr byte_table() : to() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<char>((c >= 1 && c <= 31) || c == 127 ? '?' : c);
  }
};
constexpr byte_table written;

// The line text as written. Log lines rarely hold a control character, so
// eight bytes at a time are copied as they are when none of them is below
// a space or DEL (a NUL, which stays, only sends its eight the slow way).
void put_text(char* out, const unsigned char* text, std::size_t length) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text + i, 8);
    const std::uint64_t deletes = x ^ (ones * 127);
    const std::uint64_t below_space = (x - ones * 32) & ~x & highs;
    const std::uint64_t is_delete = (deletes - ones) & ~deletes & highs;
    if ((below_space | is_delete) == 0) {
      std::memcpy(out + i, &x, 8);
    } else {
      for (std::size_t k = i; k < i + 8; ++k) out[k] = written.to[text[k]];
    }
  }
  for (; i < length; ++i) out[i] = written.to[text[i]];
}

}  // namespace

std::size_t build_record(char* out, std::string_view time_stamp, int order, std::string_view file_name,
                         long long sequence, std::string_view line) {
  char* at = out;
  std::memcpy(at, time_stamp.data(), time_stamp.size());
  at += time_stamp.size();
  *at++ = '\t';
  at = put_number(at, order);
  *at++ = '\t';
  if (file_name.size() > room_for_name) {
    std::memcpy(at, file_name.data(), room_for_name);
    at += room_for_name;
    *at++ = '\t';
    at = put_number(at, sequence);
  } else {
    std::memcpy(at, file_name.data(), file_name.size());
    at += file_name.size();
    *at++ = '\t';
    at = put_number(at, sequence);
    *at++ = '\t';
    const auto used = static_cast<std::size_t>(at - out);
    const std::size_t length = std::min(used < max_record ? max_record - used : 0, line.size());
    put_text(at, reinterpret_cast<const unsigned char*>(line.data()), length);
    at += length;
  }
  *at++ = '\r';
  *at++ = '\n';
  return static_cast<std::size_t>(at - out);
}

}  // namespace mergelog
