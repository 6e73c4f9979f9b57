// Record recognition of nuvixmergelog: a date format line (as the date
// format file holds it), a line of settings, then log lines. A time stamp
// found is a well-formed "YYYY/MM/DD<TAB>hh:mm:ss.mmm" with every field in
// its range; a record is recognised only after a time stamp and only
// inside the time range.
//
// Input: the date format line, a settings line (delimiter byte, 'P' or 'B',
// the position number), then log lines.
#include <cctype>
#include <string>

#include "configuration.h"
#include "date_format.h"
#include "fuzz_support.h"

namespace {

int number_at(const std::string& stamp, std::size_t at, std::size_t digits) {
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    fuzz::require(std::isdigit(static_cast<unsigned char>(stamp[i])) != 0, "time stamp fields are digits");
    value = value * 10 + (stamp[i] - '0');
  }
  return value;
}

void check_stamp(const std::string& stamp) {
  fuzz::require(stamp.size() == 23, "a time stamp has 23 characters");
  fuzz::require(stamp[4] == '/' && stamp[7] == '/' && stamp[10] == '\t' && stamp[13] == ':' && stamp[16] == ':' &&
                    stamp[19] == '.',
                "a time stamp has its separators");
  const int month = number_at(stamp, 5, 2);
  const int day = number_at(stamp, 8, 2);
  number_at(stamp, 0, 4);
  number_at(stamp, 20, 3);
  fuzz::require(month >= 1 && month <= 12, "the month is 1 to 12");
  fuzz::require(day >= 1 && day <= 31, "the day is 1 to 31");
  fuzz::require(number_at(stamp, 11, 2) <= 23, "the hour is 0 to 23");
  fuzz::require(number_at(stamp, 14, 2) <= 59, "the minute is 0 to 59");
  fuzz::require(number_at(stamp, 17, 2) <= 61, "the second is 0 to 61");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = fuzz::split(fuzz::text_of(data, size), "\n");
  if (lines.size() < 2 || lines[1].size() < 2) return 0;
  fuzz::write_host_file(fuzz::machine() + "/drive_c/dateformat.conf", lines[0]);
  const auto formats = mergelog::load_date_formats("C:\\dateformat.conf", 2026);
  if (formats.empty()) return 0;

  const char delimiter = lines[1][0];
  mergelog::position where;
  where.kind = lines[1][1] == 'B' ? 'B' : 'P';
  where.number = 0;
  for (char c : lines[1].substr(2)) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0 || where.number > 100000) break;
    where.number = where.number * 10 + (c - '0');
  }
  const mergelog::time_range range{"2000/01/01\t00:00:00.000", "2030/12/31\t23:59:59.999"};
  mergelog::file_state state;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string line(lines[i]);
    const std::string own = mergelog::find_time_stamp(line, delimiter, formats[0].second, where, 2026);
    if (!own.empty()) check_stamp(own);
    const bool had_stamp = state.has_time_stamp || !own.empty();
    const std::string record = mergelog::recognise(line, delimiter, formats[0].second, where, 2026, state, range);
    if (record.empty()) continue;
    fuzz::require(had_stamp, "a record follows a time stamp");
    fuzz::require(record >= range.start && record <= range.end, "a record lies inside the range");
  }
  return 0;
}
