// The merge record of a line, written straight into a caller's buffer:
//   time stamp TAB order TAB file name TAB sequence TAB line text
// at most 8190 characters, followed here by CR LF. Control characters of the
// line text (1 to 31 and 127, the tab included) become '?'.
#pragma once

#include <cstddef>
#include <string_view>

namespace mergelog {

inline constexpr std::size_t max_record = 8190;
// Room a caller gives build_record: the longest record, a sequence number of
// any size, and the line end.
inline constexpr std::size_t record_room = max_record + 32;

// Writes the record and its CR LF at `out`; returns the length written.
std::size_t build_record(char* out, std::string_view time_stamp, int order, std::string_view file_name,
                         long long sequence, std::string_view line);

}  // namespace mergelog
