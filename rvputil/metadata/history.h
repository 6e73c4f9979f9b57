// The patch history: REG_DWORD "PatchCount" and REG_SZ lines "Patch1" ..
// "Patch<PatchCount>", oldest first, under SOFTWARE\VELMORA\<HISTORYKEY>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "winenv/time.h"

namespace rvputil {

// "-<version> yyyy/mm/dd": the line of an uninstalled version.
std::string history_line(std::string_view patch_version, const winenv::local_time& date);

// Reads every line. A missing key or count (or a count of another type) is
// an empty history. A missing line, one of another type or one of 255 bytes
// or more shows error box 9 naming "Patch<i>" and the key; memory running
// out shows error box 10; both return false.
bool read_history(std::string_view history_key, std::vector<std::string>& lines);

// Counts one more line and stores it as the last. False when the key does
// not open for full access or a write fails (callers go on regardless).
bool append_history(std::string_view history_key, std::string_view line);

// The two writes of an append, for callers that must be able to repeat it:
// the line goes in as "Patch<number>" first and counts only once PatchCount
// says number, so a process stopped between the two leaves the history as
// it was. history_count is PatchCount (0 when missing or of another type).
std::uint32_t history_count(std::string_view history_key);
bool write_history_line(std::string_view history_key, std::uint32_t number, std::string_view line);
bool write_history_count(std::string_view history_key, std::uint32_t count);

}  // namespace rvputil
