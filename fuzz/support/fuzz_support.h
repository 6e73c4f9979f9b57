// Shared pieces of the fuzz targets: a failed property stops the run with
// a message (libFuzzer then saves the input), a private machine folder for
// the parsers that read files, and the input split into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Aborts with `what` when `condition` does not hold.
void require(bool condition, const char* what);

// A machine folder of this process ($WINENV_ROOT points to it; drive C: is
// its drive_c), made on first use and removed at exit. Returns its host path.
const std::string& machine();

// Writes `content` to the host file `path` (replacing it); aborts on failure.
void write_host_file(const std::string& path, std::string_view content);

// The input as text.
inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits at every occurrence of `separator` (a byte the seeds use between
// the parts of a structured input).
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

}  // namespace fuzz
