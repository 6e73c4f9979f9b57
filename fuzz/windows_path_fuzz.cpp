// The path conversions of winenv: any text gives a full path or fails
// cleanly; a full path is a fixed point (making it full again changes
// nothing), and a full path on drive C: maps to a host path that maps back
// to it.
#include <string>

#include "fuzz_support.h"
#include "winenv/path.h"

namespace {

std::string without_trailing_separator(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::machine();
  const std::string_view path = fuzz::text_of(data, size);
  std::string full;
  if (!winenv::get_full_path_name(path, full)) return 0;
  std::string again;
  fuzz::require(winenv::get_full_path_name(full, again), "a full path is accepted");
  fuzz::require(again == full, "a full path is its own full path");

  std::string host;
  if (!winenv::to_host_path(full, host)) return 0;
  if (full.rfind("C:\\", 0) != 0 || full.find('\0') != std::string::npos) return 0;
  fuzz::require(without_trailing_separator(winenv::to_windows_path(host)) == without_trailing_separator(full),
                "a C: path comes back from its host path");
  return 0;
}
