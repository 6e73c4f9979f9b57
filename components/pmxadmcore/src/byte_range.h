// The Range request header: one byte range of a file of known size. Several
// ranges, another unit or a malformed header are ignored (the whole file is
// sent), as HTTP allows.
#pragma once

#include <cstdint>

namespace pmxadm {

struct byte_range {
  enum kind_t { whole, part, unsatisfiable } kind = whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

byte_range parse_byte_range(const char* header, std::uint64_t size);

}  // namespace pmxadm
