/*
 * Turns a Range header into a kind, a first offset and a length. Both forms, "-n" and "a-b", have
 * their numbers read by parse_offset, and a header it cannot use returns the untouched default,
 * whole.
 */
#include "byte_range.h"

#include <strings.h>

#include <cstring>

namespace pmxadm {
namespace {

// Digits only, no overflow; false otherwise.
bool parse_offset(const char* begin, const char* end, std::uint64_t& value) {
  // Eighteen digits stay below 10^18, which fits 64 bits, so the loop needs no overflow check.
  if (begin == end || end - begin > 18) return false;
  value = 0;
  for (const char* at = begin; at != end; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(*at - '0');
  }
  return true;
}

}  // namespace

byte_range parse_byte_range(const char* header, std::uint64_t size) {
  byte_range range;
  if (header == nullptr || strncasecmp(header, "bytes=", 6) != 0) return range;
  const char* spec = header + 6;
  while (*spec == ' ') ++spec;
  const char* end = spec + std::strlen(spec);
  while (end > spec && end[-1] == ' ') --end;
  if (std::memchr(spec, ',', static_cast<std::size_t>(end - spec)) != nullptr) return range;
  const char* dash = static_cast<const char*>(std::memchr(spec, '-', static_cast<std::size_t>(end - spec)));
  if (dash == nullptr) return range;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (dash == spec) {  // "-n": the last n bytes
    if (!parse_offset(dash + 1, end, last)) return range;
    if (last == 0 || size == 0) return {byte_range::unsatisfiable, 0, 0};
    // With size 1000, "-300" gives first 700 and length 300; "-5000" gives all 1000 bytes as a
    // part.
    const std::uint64_t length = last < size ? last : size;
    return {byte_range::part, size - length, length};
  }
  if (!parse_offset(spec, dash, first)) return range;
  if (dash + 1 == end) {
    // For an empty file size - 1 would wrap; first >= size below then answers unsatisfiable.
    last = size == 0 ? 0 : size - 1;
  } else if (!parse_offset(dash + 1, end, last) || last < first) {
    return range;
  }
  if (first >= size) return {byte_range::unsatisfiable, 0, 0};
  // "900-1999" of 1000 bytes becomes 900-999, length 100.
  if (last >= size) last = size - 1;
  return {byte_range::part, first, last - first + 1};
}

}  // namespace pmxadm
