/*
 * Turns the argument list into an options value and a /timerange text into two time stamp texts.
 * Arguments are taken strictly from left to right as an option name and its value, and some act
 * immediately: /logdir sets the shared log path and deletes the old log, while /timerange reads
 * the clock. Range parsing first settles the form of the text by its length and punctuation, then
 * fills in today's date where none was given, and only then checks the values. Both bounds go
 * through format_time_stamp, whose fixed layout lets them be compared as plain strings.
 */
#include "options.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "message_writer.h"
#include "winenv/file.h"
#include "winenv/file_system.h"

namespace mergelog {
namespace {

struct date_time {
  int year, month, day, hour, minute, second;
};

// Reads exactly `count` decimal digits, with no sign or blank allowed. On failure `value` may hold
// a partial number, so callers use it only after a true result.
bool digits_at(const std::string& text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "hh:mm:ss" at `at`.
bool read_time(const std::string& text, std::size_t at, date_time& value) {
  // The length test comes first because the separator tests index the text directly.
  return text.size() >= at + 8 && text[at + 2] == ':' && text[at + 5] == ':' && digits_at(text, at, 2, value.hour) &&
         digits_at(text, at + 3, 2, value.minute) && digits_at(text, at + 6, 2, value.second);
}

// "YYYY/MM/DD/hh:mm:ss" at `at`.
bool read_date_time(const std::string& text, std::size_t at, date_time& value) {
  return text.size() >= at + 19 && text[at + 4] == '/' && text[at + 7] == '/' && text[at + 10] == '/' &&
         digits_at(text, at, 4, value.year) && digits_at(text, at + 5, 2, value.month) &&
         digits_at(text, at + 8, 2, value.day) && read_time(text, at + 11, value);
}

bool valid(const date_time& v) {
  // These limits leave 1970/01/02 as the first day and 2037/12/31 as the last, the same days as
  // earliest_start and latest_end. The time fields need no lower limit, since digits_at cannot
  // yield a negative number.
  return v.year >= 1970 && v.year <= 2037 && v.month >= 1 && v.month <= 12 && v.day >= 1 && v.day <= 31 &&
         v.hour <= 23 && v.minute <= 59 && v.second <= 59 && !(v.year == 1970 && v.month == 1 && v.day == 1);
}

std::string bound(const date_time& v, int milliseconds) {
  return format_time_stamp(v.year, v.month, v.day, v.hour, v.minute, v.second, milliseconds);
}

std::size_t count(const std::string& text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c ? 1 : 0;
  return n;
}

// The old log file goes; a failure to delete it is ignored.
void remove_old_log(const std::string& path) {
  if (!winenv::path_exists(path)) return;
  // A read-only attribute would make the deletion fail, so it is cleared beforehand.
  winenv::set_file_attributes(path, winenv::attribute_normal);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (winenv::delete_file(path)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string format_time_stamp(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
  char text[64];
  // Zero padding gives each field a fixed width, so for years of four digits byte order equals
  // time order. Without it "9" would sort after "10".
  std::snprintf(text, sizeof text, "%04d/%02d/%02d\t%02d:%02d:%02d.%03d", year, month, day, hour, minute, second,
                milliseconds);
  return text;
}

range_outcome parse_time_range(const std::string& text, const winenv::local_time& today, time_range& range) {
  for (char c : text) {
    if (!(c >= '0' && c <= '9') && c != '-' && c != '/' && c != ':') return range_outcome::form_error;
  }
  const std::size_t colons = count(text, ':');
  const std::size_t dashes = count(text, '-');
  const std::size_t slashes = count(text, '/');
  // Works on a copy: keeps the time fields and takes the date from `today`.
  const auto at_today = [&](date_time v) {
    v.year = today.year;
    v.month = today.month;
    v.day = today.day;
    return v;
  };
  date_time first{};
  date_time second{};
  bool first_is_date = false;
  bool second_is_date = false;
  bool open_start = false;
  bool open_end = false;
  bool shape = false;
  // Each accepted form has its own length. A time has 8 characters, a date with time 19, and a
  // dash adds one: 17 = 8+1+8, 28 = 19+1+8 or 8+1+19, 39 = 19+1+19. The separator counts rule out
  // stray punctuation before the fields are read.
  switch (text.size()) {
    case 8:
      shape = colons == 2 && dashes == 0 && slashes == 0 && read_time(text, 0, first);
      open_end = true;
      break;
    case 9:
      shape = colons == 2 && dashes == 1 && slashes == 0 && text[0] == '-' && read_time(text, 1, second);
      open_start = true;
      break;
    case 17:
      shape = colons == 4 && dashes == 1 && slashes == 0 && text[8] == '-' && read_time(text, 0, first) &&
              read_time(text, 9, second);
      break;
    case 19:
      shape = colons == 2 && dashes == 0 && slashes == 3 && read_date_time(text, 0, first);
      first_is_date = true;
      open_end = true;
      break;
    case 20:
      shape = colons == 2 && dashes == 1 && slashes == 3 && text[0] == '-' && read_date_time(text, 1, second);
      second_is_date = true;
      open_start = true;
      break;
    case 28:
      if (colons != 4 || dashes != 1 || slashes != 3) break;
      // Both mixed forms have 28 characters, so the punctuation at the front tells whether the
      // date belongs to the start or to the end.
      if (text[4] == '/' && text[7] == '/' && text[10] == '/') {
        shape = text[19] == '-' && read_date_time(text, 0, first) && read_time(text, 20, second);
        first_is_date = true;
      } else if (text[2] == ':' && text[5] == ':') {
        shape = text[8] == '-' && read_time(text, 0, first) && read_date_time(text, 9, second);
        second_is_date = true;
      }
      break;
    case 39:
      shape = colons == 4 && dashes == 1 && slashes == 6 && text[19] == '-' && read_date_time(text, 0, first) &&
              read_date_time(text, 20, second);
      first_is_date = second_is_date = true;
      break;
    default:
      break;
  }
  if (!shape) return range_outcome::form_error;
  // An open side has no fields to check; its struct is still all zeros and would fail valid().
  if (!open_start) {
    if (!first_is_date) first = at_today(first);
    if (!valid(first)) return range_outcome::value_error;
  }
  if (!open_end) {
    if (!second_is_date) second = at_today(second);
    if (!valid(second)) return range_outcome::value_error;
  }
  range.start = open_start ? earliest_start : bound(first, 0);
  // The end takes in its whole second: "10:00:00-10:00:00" covers 10:00:00.000 to 10:00:00.999.
  range.end = open_end ? latest_end : bound(second, 999);
  // Two bare times both get today's date, so "23:00:00-01:00:00" ends before it starts and is
  // refused rather than carried over midnight.
  if (range.start > range.end) return range_outcome::value_error;
  return range_outcome::ok;
}

parse_outcome parse_command_line(const std::vector<std::string>& arguments, options& parsed) {
  // The shortest valid command line is /file with its value.
  if (arguments.size() < 2) return parse_outcome::invalid;
  bool have_file = false;
  bool have_range = false;
  std::size_t i = 0;
  while (i < arguments.size()) {
    const std::string& option = arguments[i];
    if (option.empty() || option[0] != '/') return parse_outcome::invalid;
    const std::string name = option.substr(1);
    ++i;
    // A leading '/' marks the next option, so a value cannot begin with one. An empty argument
    // does count as a value.
    if (i >= arguments.size() || (!arguments[i].empty() && arguments[i][0] == '/')) return parse_outcome::invalid;
    if (name == "logconfs") {
      // The given patterns replace the default, and a repeated /logconfs replaces the earlier
      // list. The check above has made sure that at least one value follows.
      parsed.configuration_patterns.clear();
      while (i < arguments.size() && (arguments[i].empty() || arguments[i][0] != '/')) {
        parsed.configuration_patterns.push_back(arguments[i++]);
      }
      continue;
    }
    const std::string& value = arguments[i++];
    if (name == "file") {
      parsed.output_file = value;
      have_file = true;
    } else if (name == "dateconf") {
      parsed.date_configuration = value;
    } else if (name == "envconf") {
      parsed.variable_configuration = value;
    } else if (name == "logdir") {
      parsed.log_directory = value;
      // This takes effect during parsing, so the log path stays set and the old log is gone even
      // if a later argument makes the result invalid.
      set_log_file(value + "/nuvixmergelog.log");
      remove_old_log(log_file());
    } else if (name == "timerange") {
      const auto today = winenv::get_local_time();
      if (!today) return parse_outcome::failed;
      const range_outcome outcome = parse_time_range(value, *today, parsed.range);
      // Only impossible values get this message; a text of the wrong form returns invalid without
      // one.
      if (outcome == range_outcome::value_error) {
        write_message("ZVCS15146-E The specified time range is invalid.", {}, target::console);
      }
      if (outcome != range_outcome::ok) return parse_outcome::invalid;
      have_range = true;
    } else {
      return parse_outcome::invalid;
    }
  }
  if (!have_file) return parse_outcome::invalid;
  if (!have_range) {
    // Without /timerange the range is the last seven days: 604800 seconds are 7 * 86400, times
    // 1000 for milliseconds. Both ends derive from a single clock reading.
    const std::int64_t now = winenv::current_time_ms();
    const auto end = winenv::to_local_time(now);
    const auto start = winenv::to_local_time(now - 604800LL * 1000);
    if (!end || !start) return parse_outcome::failed;
    parsed.range.start =
        format_time_stamp(start->year, start->month, start->day, start->hour, start->minute, start->second, 0);
    parsed.range.end = format_time_stamp(end->year, end->month, end->day, end->hour, end->minute, end->second, 999);
  }
  return parse_outcome::ok;
}

}  // namespace mergelog
