/*
 * Builds in memory a minimal PE file whose single section holds a version resource, in the layout
 * that get_file_version reads. Bytes that are not set stay zero. The section's structures sit at
 * fixed offsets whatever the options, so a damaged variant differs from a good file only in the
 * fields its options change.
 */
#include "pe_writer.h"

#include <cstring>

namespace winenv::testing {
namespace {

// Copies in the host's byte order, which has to be little-endian as PE is; memcpy also allows
// unaligned offsets.
void put16(std::string& out, std::size_t at, std::uint16_t value) { std::memcpy(&out[at], &value, sizeof value); }
void put32(std::string& out, std::size_t at, std::uint32_t value) { std::memcpy(&out[at], &value, sizeof value); }

}  // namespace

std::string make_pe_file(const pe_options& options) {
  constexpr std::size_t pe_at = 0x40, raw = 0x200, rva = 0x1000, directory_size = 8;
  // Offsets from the section's start. A directory with one entry takes 16 + 8 bytes, hence 0x18,
  // 0x30 and 0x48, and the data entry's 16 bytes lead to 0x58. The info is 40 bytes of header and
  // key plus 52 of fixed data.
  constexpr std::size_t directory = 0x18, language = 0x30, data_entry = 0x48, info = 0x58, info_size = 92;
  std::string out(raw + info + info_size, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  put32(out, 0x3C, pe_at);
  std::memcpy(&out[pe_at], "PE\0\0", 4);
  const std::size_t coff = pe_at + 4;
  const std::size_t directories = options.pe32_plus ? 112 : 96;
  const auto optional_size = static_cast<std::uint16_t>(directories + 16 * directory_size);
  put16(out, coff, options.pe32_plus ? 0x8664 : 0x14C);
  put16(out, coff + 2, 1);
  put16(out, coff + 16, optional_size);
  put16(out, coff + 18, 0x2102);
  const std::size_t optional = coff + 20;
  put16(out, optional, options.pe32_plus ? 0x20B : 0x10B);
  put32(out, optional + directories - 4, 16);
  // Without a version the directory's RVA stays zero, although the section itself is still
  // written.
  if (options.with_version) {
    put32(out, optional + directories + 2 * directory_size, rva);
    put32(out, optional + directories + 2 * directory_size + 4, static_cast<std::uint32_t>(info + info_size));
  }
  const std::size_t table = optional + optional_size;
  std::memcpy(&out[table], ".rsrc\0\0\0", 8);
  put32(out, table + 8, static_cast<std::uint32_t>(info + info_size));
  put32(out, table + 12, rva);
  put32(out, table + 16, static_cast<std::uint32_t>(info + info_size));
  put32(out, table + 20, raw);

  // Root (type) -> name -> language -> data entry -> VS_VERSIONINFO.
  put16(out, raw + 14, options.id_entries);
  put32(out, raw + 16, options.resource_type);
  // The high bit marks a subdirectory; the rest is an offset from the root.
  put32(out, raw + 20, 0x80000000u | directory);
  put16(out, raw + directory + 14, 1);
  put32(out, raw + directory + 16, 1);
  put32(out, raw + directory + 20, 0x80000000u | (options.self_referencing ? 0 : language));
  put16(out, raw + language + 14, 1);
  put32(out, raw + language + 16, 0x409);
  put32(out, raw + language + 20, data_entry);
  // An RVA, unlike the offsets above: 0x1058 by default, which the section maps to file offset
  // 0x258.
  put32(out, raw + data_entry, static_cast<std::uint32_t>(rva + info + options.data_rva_offset));
  put32(out, raw + data_entry + 4, info_size);
  put16(out, raw + info, info_size);
  put16(out, raw + info + 2, 52);
  const char16_t key[] = u"VS_VERSION_INFO";
  // The key takes 32 bytes with its terminator and ends at 38; two zero bytes pad it to the fixed
  // part at 40.
  std::memcpy(&out[raw + info + 6], key, sizeof key);
  put32(out, raw + info + 40, options.signature);
  put32(out, raw + info + 44, 0x10000);
  // The high half comes first: 0x0001000200030004 is stored as 0x00010002, then 0x00030004.
  put32(out, raw + info + 48, static_cast<std::uint32_t>(options.version >> 32));
  put32(out, raw + info + 52, static_cast<std::uint32_t>(options.version));
  return out;
}

}  // namespace winenv::testing
