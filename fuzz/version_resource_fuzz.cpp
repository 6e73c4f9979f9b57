// winenv's version resource reader on any file: a failure gives one of the
// documented errors; a version comes only from a well-formed resource, so
// the file holds the fixed part's signature followed by that version; and
// since nothing outside the file is read, bytes appended to a file with a
// version leave the version as it was.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "winenv/error.h"
#include "winenv/version_resource.h"

namespace {

constexpr const char* file = "C:\\fuzz.dll";
constexpr std::uint32_t signature = 0xFEEF04BD;

std::uint32_t u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Whether the file holds VS_FIXEDFILEINFO's signature with this version
// 8 bytes after it.
bool holds_fixed_info(std::string_view bytes, std::uint64_t version) {
  for (std::size_t at = 0; at + 16 <= bytes.size(); ++at) {
    if (u32(bytes, at) == signature && u32(bytes, at + 8) == static_cast<std::uint32_t>(version >> 32) &&
        u32(bytes, at + 12) == static_cast<std::uint32_t>(version)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text_of(data, size);
  const std::string host = fuzz::machine() + "/drive_c/fuzz.dll";
  fuzz::write_host_file(host, bytes);
  std::uint64_t version = 0;
  if (!winenv::get_file_version(file, version)) {
    const std::uint32_t error = winenv::last_error();
    fuzz::require(error == winenv::error_bad_exe_format || error == winenv::error_resource_type_not_found ||
                      error == winenv::error_invalid_data,
                  "a file without a version says why");
    return 0;
  }
  fuzz::require(bytes.size() >= 64 && bytes.substr(0, 2) == "MZ", "a version comes from a PE file");
  fuzz::require(holds_fixed_info(bytes, version), "the version stands in the file after the signature");
  fuzz::write_host_file(host, std::string(bytes) + std::string(4096, '\xFF'));
  std::uint64_t longer = 0;
  fuzz::require(winenv::get_file_version(file, longer) && longer == version,
                "bytes after the file do not change its version");
  return 0;
}
