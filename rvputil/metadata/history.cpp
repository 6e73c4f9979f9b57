// History lines in the registry.
#include "history.h"

#include <cstdio>
#include <new>

#include "message_box.h"
#include "registry_locations.h"
#include "run_log.h"
#include "winenv/error.h"
#include "winenv/registry.h"

namespace rvputil {
namespace {

// Size in bytes of the buffer for one history line, including its NUL if it has one.
constexpr std::uint32_t history_line_buffer = 255;

std::string history_subkey(std::string_view history_key) {
  return std::string(product_root) + "\\" + std::string(history_key);
}

// PatchCount, or 0 when missing or not a DWORD.
std::uint32_t patch_count(const winenv::RegistryKey& key) {
  // Missing and malformed counts both come out as 0, so a key that holds lines but no usable count
  // reads as an empty history.
  winenv::registry_value value;
  if (winenv::reg_get_value(key, "PatchCount", value) != winenv::error_success) return 0;
  if (value.type != winenv::reg_dword || value.data.size() != 4) return 0;
  return winenv::registry_data_dword(value.data);
}

std::string line_name(std::uint32_t number) { return "Patch" + std::to_string(number); }

bool read_line(const winenv::RegistryKey& key, std::uint32_t number, std::string& line) {
  char buffer[history_line_buffer];
  std::uint32_t type = winenv::reg_none;
  // Goes in as the room in the buffer and comes back as the length of the data.
  std::uint32_t size = sizeof buffer;
  if (winenv::reg_query_value(key, line_name(number), &type, buffer, &size) != winenv::error_success) return false;
  if (type != winenv::reg_sz && type != winenv::reg_expand_sz) return false;
  const std::string_view data(buffer, size);
  const auto end = data.find('\0');
  // Data without a NUL is accepted while it leaves room in the buffer: 20 such bytes give a line
  // of 20 characters. A full 255 bytes without one are refused, as the line may have been cut.
  if (end == std::string_view::npos && size == sizeof buffer) return false;
  line = std::string(data.substr(0, end));
  return true;
}

}  // namespace

// Version "0101" on 5 March 2024 gives "-0101 2024/03/05".
std::string history_line(std::string_view patch_version, const winenv::local_time& date) {
  char day[32];
  std::snprintf(day, sizeof day, "%04d/%02d/%02d", date.year, date.month, date.day);
  return "-" + std::string(patch_version) + " " + day;
}

// Returns all the lines or none: on failure the list is emptied and an error box has been shown.
// Lines are read as Patch1 up to PatchCount.
bool read_history(std::string_view history_key, std::vector<std::string>& lines) {
  lines.clear();
  const std::string key_text(history_key);
  log_text("\r\n===Reading Patch history from %s===\r\n", key_text.c_str());
  winenv::RegistryKey key;
  if (winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine), history_subkey(history_key),
                           winenv::key_query_value, key) != winenv::error_success) {
    // A key that cannot be opened counts as an empty history, not as an error.
    return true;
  }
  try {
    const std::uint32_t count = patch_count(key);
    // The test against 0 ends the loop when the counter wraps: with a count of 4294967295, the
    // number after the last is 0, which would still be <= count.
    for (std::uint32_t number = 1; number <= count && number != 0; ++number) {
      std::string line;
      if (!read_line(key, number, line)) {
        // One unreadable line fails the whole history, so a gap in the numbering is never passed
        // over in silence.
        show_error(text_not_valid, line_name(number).c_str(), key_text.c_str());
        lines.clear();
        return false;
      }
      lines.push_back(std::move(line));
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Emptied first, which gives the lines' memory back before the message is built.
    lines.clear();
    show_error(text_not_enough_memory);
    return false;
  }
}

namespace {

bool open_for_writing(std::string_view history_key, winenv::RegistryKey& key) {
  return winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine), history_subkey(history_key),
                              winenv::key_all_access, key) == winenv::error_success;
}

}  // namespace

// Shows no message and returns 0 both for a key that cannot be opened and for an empty history, so
// callers cannot tell these apart.
std::uint32_t history_count(std::string_view history_key) {
  winenv::RegistryKey key;
  if (winenv::reg_open_key(winenv::RegistryKey::root(winenv::hive::local_machine), history_subkey(history_key),
                           winenv::key_query_value, key) != winenv::error_success) {
    return 0;
  }
  return patch_count(key);
}

// Leaves PatchCount alone, so a line numbered above the count stays out of read_history until the
// count is raised.
bool write_history_line(std::string_view history_key, std::uint32_t number, std::string_view line) {
  winenv::RegistryKey key;
  if (!open_for_writing(history_key, key)) return false;
  const auto data = winenv::registry_string_data(line);
  return winenv::reg_set_value(key, line_name(number), winenv::reg_sz, data.data(), data.size()) ==
         winenv::error_success;
}

// Lowering the count hides the higher lines from read_history but does not delete them.
bool write_history_count(std::string_view history_key, std::uint32_t count) {
  winenv::RegistryKey key;
  if (!open_for_writing(history_key, key)) return false;
  const auto data = winenv::registry_dword_data(count);
  return winenv::reg_set_value(key, "PatchCount", winenv::reg_dword, data.data(), data.size()) == winenv::error_success;
}

bool append_history(std::string_view history_key, std::string_view line) {
  winenv::RegistryKey key;
  if (!open_for_writing(history_key, key)) return false;
  // With a count of 2 the new line becomes Patch3; with no usable count it becomes Patch1.
  const std::uint32_t number = patch_count(key) + 1;
  // The line goes before the count. If the second write fails, the old count still fits the lines
  // and the next append reuses the number; the other order could leave a count that names a
  // missing line, which read_history rejects.
  return write_history_line(history_key, number, line) && write_history_count(history_key, number);
}

}  // namespace rvputil
