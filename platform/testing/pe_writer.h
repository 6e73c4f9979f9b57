// Small PE files for tests: one resource section holding, unless told
// otherwise, a version resource with the given fixed file version; options
// damage it in the ways a reader must survive.
#pragma once

#include <cstdint>
#include <string>

namespace winenv::testing {

struct pe_options {
  bool pe32_plus = false;
  bool with_version = true;  // false: no resource directory at all
  std::uint64_t version = 0x0001000000000000ull;
  std::uint32_t resource_type = 16;      // 16 is the version resource
  std::uint32_t signature = 0xFEEF04BD;  // of VS_FIXEDFILEINFO
  std::uint16_t id_entries = 1;          // of the root directory
  std::uint32_t data_rva_offset = 0;     // moves the data entry's RVA
  bool self_referencing = false;         // the name level points back at the root
};

// The bytes of the file.
std::string make_pe_file(const pe_options& options);

}  // namespace winenv::testing
