/*
 * Ends the process on a failed property, and provides a scratch folder and text splitting. One
 * static string holds the folder's path for its creation, reuse and removal at exit.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// Present in sanitizer builds: writes to the sanitizer's report stream,
// which libFuzzer keeps open when the target's own output is closed. The
// name is the runtime's.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));

namespace fuzz {
namespace {

std::string made_machine;

void remove_machine() {
  std::error_code ignored;
  if (!made_machine.empty()) std::filesystem::remove_all(made_machine, ignored);
}

}  // namespace

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::fflush(stderr);
  // The weak symbol is null when no sanitizer runtime is linked in, so it is tested before the
  // call.
  if (__sanitizer_report_error_summary != nullptr) {
    const std::string summary = std::string("property failed: ") + what;
    __sanitizer_report_error_summary(summary.c_str());
  }
  std::abort();
}

const std::string& machine() {
  if (made_machine.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-machine-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    require(mkdtemp(pattern.data()) != nullptr, "a machine folder can be made");
    made_machine = pattern;
    std::filesystem::create_directories(made_machine + "/drive_c/windows");
    setenv("WINENV_ROOT", made_machine.c_str(), 1);
    std::atexit(remove_machine);
  }
  return made_machine;
}

void write_host_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a late write error still shows in the check below.
  out.close();
  require(static_cast<bool>(out), "a scratch file can be written");
}

// The parts point into text, which must outlive them. The separator must not be empty, or the loop
// never ends. "a|b|" split at "|" gives "a", "b" and an empty part.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
      parts.push_back(text);
      return parts;
    }
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
}

}  // namespace fuzz
