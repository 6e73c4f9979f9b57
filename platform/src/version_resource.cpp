// Reading the version resource of a PE file: headers, the section holding
// the resource directory, the directory tree (type 16, first name, first
// language), and the fixed part of VS_VERSIONINFO. Every read is bounded by
// the file's size, so a damaged or hostile file cannot make it read astray.
#include "winenv/version_resource.h"

#include <cstring>
#include <vector>

#include "winenv/error.h"
#include "winenv/file.h"

namespace winenv {
namespace {

constexpr std::uint32_t resource_type_version = 16;
constexpr std::uint32_t fixed_info_signature = 0xFEEF04BD;
constexpr std::uint32_t max_version_resource = 64 * 1024;

class PeReader {
 public:
  explicit PeReader(File& file) : file_(file) { ok_ = get_file_size(file_, size_); }
  bool ok() const { return ok_; }
  // size bytes at offset, all inside the file.
  bool read(std::uint64_t offset, void* buffer, std::size_t size) {
    if (offset > size_ || size > size_ - offset) return false;
    std::size_t got = 0;
    return set_file_pointer(file_, static_cast<std::int64_t>(offset), seek_origin::begin) &&
           read_file(file_, buffer, size, got) && got == size;
  }
  bool u16(std::uint64_t offset, std::uint16_t& value) { return read(offset, &value, sizeof value); }
  bool u32(std::uint64_t offset, std::uint32_t& value) { return read(offset, &value, sizeof value); }

 private:
  File& file_;
  std::uint64_t size_ = 0;
  bool ok_ = false;
};

struct section {
  std::uint32_t virtual_address = 0, virtual_size = 0, raw_size = 0, raw_offset = 0;
};

struct image {
  std::vector<section> sections;
  std::uint32_t resource_rva = 0;
};

// The file offset of an RVA that lies in a section's raw data.
bool file_offset(const image& pe, std::uint32_t rva, std::uint64_t& offset) {
  for (const section& s : pe.sections) {
    const std::uint32_t extent = s.raw_size;
    if (rva >= s.virtual_address && rva - s.virtual_address < extent) {
      offset = static_cast<std::uint64_t>(s.raw_offset) + (rva - s.virtual_address);
      return true;
    }
  }
  return false;
}

bool read_headers(PeReader& reader, image& pe) {
  std::uint16_t mz = 0;
  std::uint32_t pe_offset = 0, signature = 0;
  if (!reader.u16(0, mz) || mz != 0x5A4D || !reader.u32(0x3C, pe_offset)) return false;
  if (!reader.u32(pe_offset, signature) || signature != 0x00004550) return false;
  const std::uint64_t coff = static_cast<std::uint64_t>(pe_offset) + 4;
  std::uint16_t section_count = 0, optional_size = 0, magic = 0;
  if (!reader.u16(coff + 2, section_count) || !reader.u16(coff + 16, optional_size)) return false;
  const std::uint64_t optional = coff + 20;
  if (!reader.u16(optional, magic)) return false;
  const std::uint64_t directories = magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0;
  if (directories == 0) return false;
  std::uint32_t directory_count = 0;
  if (!reader.u32(optional + directories - 4, directory_count)) return false;
  constexpr std::uint64_t directory_size = 8;  // RVA and size; the resource directory is the third
  if (directory_count > 2 && directories + 3 * directory_size <= optional_size) {
    if (!reader.u32(optional + directories + 2 * directory_size, pe.resource_rva)) return false;
  }
  const std::uint64_t table = optional + optional_size;
  for (std::uint16_t i = 0; i < section_count; ++i) {
    std::uint32_t fields[4];  // virtual size, virtual address, raw size, raw offset
    if (!reader.read(table + i * 40ull + 8, fields, sizeof fields)) return false;
    pe.sections.push_back({fields[1], fields[0], fields[2], fields[3]});
  }
  return true;
}

enum class lookup { found, absent, damaged };

// The entry of a resource directory with the given id (or the first entry
// when any is true); target is its offset field.
lookup find_entry(PeReader& reader, std::uint64_t root, std::uint32_t directory, bool any, std::uint32_t id,
                  std::uint32_t& target) {
  std::uint16_t named = 0, ids = 0;
  if (!reader.u16(root + directory + 12, named) || !reader.u16(root + directory + 14, ids)) return lookup::damaged;
  const std::uint32_t count = static_cast<std::uint32_t>(named) + ids;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t entry[2];
    if (!reader.read(root + directory + 16 + i * 8ull, entry, sizeof entry)) return lookup::damaged;
    if (any || ((entry[0] & 0x80000000u) == 0 && entry[0] == id)) {
      target = entry[1];
      return lookup::found;
    }
  }
  return lookup::absent;
}

}  // namespace

bool get_file_version(std::string_view path, std::uint64_t& version) {
  File file = open_file(path, generic_read, share_read | share_write, disposition::open_existing);
  if (!file) return false;
  PeReader reader(file);
  image pe;
  std::uint64_t root = 0;
  if (!reader.ok() || !read_headers(reader, pe)) {
    set_last_error(error_bad_exe_format);
    return false;
  }
  if (pe.resource_rva == 0) {
    set_last_error(error_resource_type_not_found);
    return false;
  }
  if (!file_offset(pe, pe.resource_rva, root)) {
    set_last_error(error_bad_exe_format);
    return false;
  }
  // Type 16, then the first name and the first language: two subdirectories, then a data entry.
  std::uint32_t offset = 0;
  const lookup type = find_entry(reader, root, 0, false, resource_type_version, offset);
  if (type != lookup::found) {
    set_last_error(type == lookup::absent ? error_resource_type_not_found : error_bad_exe_format);
    return false;
  }
  for (int level = 0; level < 2; ++level) {
    if ((offset & 0x80000000u) == 0 ||
        find_entry(reader, root, offset & 0x7FFFFFFFu, true, 0, offset) != lookup::found) {
      set_last_error(error_bad_exe_format);
      return false;
    }
  }
  std::uint32_t data[2];  // RVA and size of the resource data
  std::uint64_t start = 0;
  if ((offset & 0x80000000u) != 0 || !reader.read(root + offset, data, sizeof data) ||
      !file_offset(pe, data[0], start)) {
    set_last_error(error_bad_exe_format);
    return false;
  }
  // VS_VERSIONINFO: length, value length, type, L"VS_VERSION_INFO", padding, VS_FIXEDFILEINFO.
  std::vector<std::uint8_t> info(std::min(data[1], max_version_resource));
  constexpr std::size_t fixed_at = 40;
  std::uint16_t value_length = 0;
  std::uint32_t fixed[4];  // signature, structure version, version MS, version LS
  if (info.size() < fixed_at + sizeof fixed || !reader.read(start, info.data(), info.size())) {
    set_last_error(error_invalid_data);
    return false;
  }
  std::memcpy(&value_length, info.data() + 2, sizeof value_length);
  std::memcpy(fixed, info.data() + fixed_at, sizeof fixed);
  if (value_length < 52 || fixed[0] != fixed_info_signature) {
    set_last_error(error_invalid_data);
    return false;
  }
  version = (static_cast<std::uint64_t>(fixed[2]) << 32) | fixed[3];
  return true;
}

}  // namespace winenv
