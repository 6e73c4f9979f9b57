/*
 * Finds the time stamp of a log line and tells whether the line lies in the wanted range.
 * compile_format() turns a stored format, a pattern with an optional year in digits behind it,
 * into tokens, so that this need not be done for each line. For a line, start_of() finds the
 * place, match_format() reads the fields, and find_time_stamp() checks them and writes the stamp
 * at a fixed width. recognise() carries the last stamp and a sequence number in file_state, so the
 * lines of a file must come in order and with the same state.
 */
#include "date_format.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

namespace mergelog {
namespace {

// Splits a pattern into elements; no value for a character that is none.
std::optional<std::vector<format_token>> tokenize(const std::string& pattern) {
  std::vector<format_token> tokens;
  std::size_t i = 0;
  // Counts how often c repeats from i on, so that the longest element can be tried first.
  const auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < pattern.size() && pattern[i + n] == c) ++n;
    return n;
  };
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == 'Y') {
      const std::size_t n = run('Y');
      // YYYYYY is read as a four-digit and then a two-digit year, while YYY leaves a lone Y behind
      // and is refused.
      if (n >= 4) {
        tokens.push_back({element::year4});
        i += 4;
      } else if (n >= 2) {
        tokens.push_back({element::year2});
        i += 2;
      } else {
        return std::nullopt;
      }
    } else if (c == 'M') {
      const std::size_t n = run('M');
      // Three letters mean a month name and two a number. Case matters: mm is the minute.
      if (n >= 3) {
        tokens.push_back({element::month_name});
        i += 3;
      } else if (n == 2) {
        tokens.push_back({element::month});
        i += 2;
      } else {
        return std::nullopt;
      }
    } else if (c == 'D' || c == 'h' || c == 'm' || c == 's') {
      if (i + 1 >= pattern.size() || pattern[i + 1] != c) return std::nullopt;
      tokens.push_back({c == 'D'   ? element::day
                        : c == 'h' ? element::hour
                        : c == 'm' ? element::minute
                                   : element::second});
      i += 2;
    } else if (c == 'A') {
      if (i + 1 >= pattern.size() || pattern[i + 1] != 'P') return std::nullopt;
      tokens.push_back({element::am_pm});
      i += 2;
    } else if (c == 'X') {
      tokens.push_back({element::any});
      ++i;
    } else if (c == '\\') {
      // \s matches a run of one or more blanks or tabs, \t exactly one tab. Another character
      // after the backslash, or none, refuses the pattern.
      if (i + 1 >= pattern.size() || (pattern[i + 1] != 's' && pattern[i + 1] != 't')) return std::nullopt;
      tokens.push_back({pattern[i + 1] == 's' ? element::blanks : element::tab});
      i += 2;
    } else if (c == ' ' || c == ',' || c == '.' || c == '/' || c == ':') {
      tokens.push_back({element::literal, c});
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

// A field still at -1 was not read, and the range checks in find_time_stamp() refuse it.
// Milliseconds start at 0 because a line may lack them.
struct fields {
  int year4 = -1, year2 = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, milliseconds = 0;
};

// Takes exactly count digits. Both at and value change on success alone, so a field that fails
// keeps its -1.
bool digits(std::string_view line, std::size_t& at, int& value, std::size_t count = 2) {
  if (at + count > line.size()) return false;
  int n = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    // A character below '0' wraps round to a large unsigned number, so one comparison catches both
    // sides.
    const unsigned d = static_cast<unsigned char>(line[i]) - '0';
    if (d > 9) return false;
    n = n * 10 + static_cast<int>(d);
  }
  value = n;
  at += count;
  return true;
}

// The text must hold at least three characters, which match_format() checks first. MAR folds to
// mar and gives 3; an unknown name gives -1.
int month_of(std::string_view text) {
  static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // The program runs in the "C" locale: only A to Z have a lower case. The
  // three letters are folded once, not once per name.
  char folded[3];
  for (int j = 0; j < 3; ++j) {
    const char c = text[static_cast<std::size_t>(j)];
    folded[j] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (int i = 0; i < 12; ++i) {
    if (folded[0] == names[i][0] && folded[1] == names[i][1] && folded[2] == names[i][2]) return i + 1;
  }
  return -1;
}

// With none the line is refused outright. With evaluate the fields read so far go to the range
// checks, even when a number could not be read.
enum class match { evaluate, none };

// Matches the format's elements against the line from `at`.
match match_format(std::string_view line, std::size_t at, const compiled_format& format, fields& f) {
  for (const format_token& t : format.tokens) {
    switch (t.kind) {
      case element::year4:
        if (!digits(line, at, f.year4, 4)) return match::evaluate;
        break;
      case element::year2:
        if (!digits(line, at, f.year2)) return match::evaluate;
        break;
      case element::month_name:
        if (at + 3 > line.size() || (f.month = month_of(line.substr(at, 3))) < 0) {
          f.month = -1;
          return match::evaluate;
        }
        at += 3;
        break;
      case element::month:
        if (!digits(line, at, f.month)) return match::evaluate;
        break;
      case element::day:
        if (!digits(line, at, f.day)) return match::evaluate;
        break;
      case element::hour:
        if (!digits(line, at, f.hour)) return match::evaluate;
        break;
      case element::minute:
        if (!digits(line, at, f.minute)) return match::evaluate;
        break;
      case element::second:
        if (!digits(line, at, f.second)) return match::evaluate;
        // A line that ends with its seconds stops the match here, with milliseconds 0 and later
        // tokens untried.
        if (at >= line.size()) return match::evaluate;
        if (line[at] == '.' || line[at] == ',' || line[at] == ':') {
          std::size_t after = at + 1;
          // 56.789 gives 789 milliseconds. With fewer than three digits, as in 56.78, they stay 0
          // and the match ends with the fields it has.
          if (!digits(line, after, f.milliseconds, 3)) {
            f.milliseconds = 0;
            return match::evaluate;
          }
          at = after;
        }
        break;
      case element::am_pm: {
        if (at + 2 > line.size()) return match::none;
        const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(line[at])));
        const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(line[at + 1])));
        if ((a != 'a' && a != 'p') || b != 'm') return match::none;
        at += 2;
        break;
      }
      case element::any:
        if (at >= line.size()) return match::evaluate;
        ++at;
        break;
      case element::blanks: {
        const std::size_t start = at;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at == start) return match::none;
        break;
      }
      case element::tab:
        if (at >= line.size() || line[at] != '\t') return match::none;
        ++at;
        break;
      case element::literal:
        if (at >= line.size() || line[at] != t.literal) return match::none;
        ++at;
        break;
    }
  }
  // fixed_year is set for four digits alone, so another count must not reach the assignment.
  if (format.year_digits > 0) {
    if (format.year_digits != 4) return match::none;
    f.year4 = format.fixed_year;
  }
  return match::evaluate;
}

// Where the time stamp starts; npos when the line has none.
std::size_t start_of(std::string_view line, char delimiter, position where) {
  std::size_t at = 0;
  // Bytes are counted from 0, so a line of 10 bytes has a B9 but no B10.
  if (where.kind == 'B')
    return line.size() <= static_cast<std::size_t>(where.number) ? std::string_view::npos : where.number;
  // A line of nothing but delimiters gives its own length here, and find_time_stamp() then refuses
  // it as too short.
  if (where.number == 0) {
    while (at < line.size() && line[at] == delimiter) ++at;
    return at;
  }
  // A run of delimiters counts as one: with a blank as delimiter, "a  b c" has P1 at offset 3 and
  // P2 at 5. A run that opens the line counts too, so P1 of " a b" is the a.
  for (int n = 0; n < where.number; ++n) {
    at = line.find(delimiter, at);
    if (at == std::string_view::npos) return at;
    while (at < line.size() && line[at] == delimiter) ++at;
  }
  return at;
}

// Fills from the right and pads with zeros, so 7 at width 2 gives 07. No terminator is written.
void put(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

// MM/DD hh:mm:ss2025 is cut at offset 14, which leaves four year digits and a fixed year of 2025.
// A pattern that cannot be split leaves the format unusable, and find_time_stamp() then refuses
// every line.
compiled_format compile_format(const std::string& stored) {
  compiled_format format;
  std::size_t year_start = stored.size();
  while (year_start > 0 && std::isdigit(static_cast<unsigned char>(stored[year_start - 1])) != 0) --year_start;
  auto tokens = tokenize(stored.substr(0, year_start));
  format.usable = tokens.has_value();
  if (tokens) format.tokens = std::move(*tokens);
  format.year_digits = stored.size() - year_start;
  if (format.year_digits == 4) format.fixed_year = std::stoi(stored.substr(year_start));
  // \s and \t take two characters in the pattern but can match one in the line:
  // YYYY/MM/DD\shh:mm:ss has 20 characters and a minimum length of 19.
  std::size_t backslashes = 0;
  for (char c : stored) backslashes += c == '\\';
  format.minimum_length = stored.size() - backslashes;
  return format;
}

// Month, day, hour, minute and second must each appear once, so that no field is missing or
// overwritten by a later token. The year may be absent, since the stored format can supply it.
bool valid_pattern(const std::string& pattern) {
  const auto tokens = tokenize(pattern);
  if (!tokens) return false;
  int months = 0, days = 0, hours = 0, minutes = 0, seconds = 0, years = 0, am_pm = 0;
  for (const format_token& t : *tokens) {
    months += t.kind == element::month || t.kind == element::month_name;
    days += t.kind == element::day;
    hours += t.kind == element::hour;
    minutes += t.kind == element::minute;
    seconds += t.kind == element::second;
    years += t.kind == element::year4 || t.kind == element::year2;
    am_pm += t.kind == element::am_pm;
  }
  return months == 1 && days == 1 && hours == 1 && minutes == 1 && seconds == 1 && years <= 1 && am_pm <= 1;
}

// The stamp needs room for 23 characters. It is written after the checks have passed, so a failed
// search leaves it as it was.
bool find_time_stamp(std::string_view line, char delimiter, const compiled_format& format, position where,
                     int current_year, char* stamp) {
  const std::size_t at = start_of(line, delimiter, where);
  if (at == std::string_view::npos || !format.usable) return false;
  // The subtraction cannot wrap, as start_of() gives at most the length of the line.
  if (line.size() - at < format.minimum_length) return false;
  fields f;
  if (match_format(line, at, format, f) == match::none) return false;
  int year = f.year4;
  // A two-digit year takes the century of current_year: 24 read in 2025 gives 2024.
  if (year < 0 && f.year2 >= 0) year = f.year2 + current_year / 100 * 100;
  if (year < 1970 || year > 2037 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour < 0 ||
      f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59 ||
      (year == 1970 && f.month == 1 && f.day == 1)) {
    return false;
  }
  // "%04d/%02d/%02d\t%02d:%02d:%02d.%03d"
  put(stamp, year, 4);
  stamp[4] = '/';
  put(stamp + 5, f.month, 2);
  stamp[7] = '/';
  put(stamp + 8, f.day, 2);
  stamp[10] = '\t';
  put(stamp + 11, f.hour, 2);
  stamp[13] = ':';
  put(stamp + 14, f.minute, 2);
  stamp[16] = ':';
  put(stamp + 17, f.second, 2);
  stamp[19] = '.';
  put(stamp + 20, f.milliseconds, 3);
  return true;
}

// Lines stamped A, A, none, B get the sequence numbers 1, 2, 3, 1: a line without a stamp inherits
// the last one. The state moves on even for lines outside the range, so the lines that follow them
// inherit the right stamp.
bool recognise(std::string_view line, char delimiter, const compiled_format& format, position where, int current_year,
               file_state& state, const time_range& range) {
  char own[time_stamp_length];
  if (find_time_stamp(line, delimiter, format, where, current_year, own)) {
    // has_time_stamp comes first, so a stamp not yet set is not compared.
    if (!state.has_time_stamp || std::memcmp(own, state.time_stamp, time_stamp_length) != 0) {
      std::memcpy(state.time_stamp, own, time_stamp_length);
      state.has_time_stamp = true;
      state.sequence = 1;
    } else {
      ++state.sequence;
    }
  } else {
    // Lines before the first stamp have nothing to inherit; they are dropped and the state stays
    // as it is.
    if (!state.has_time_stamp) return false;
    ++state.sequence;
  }
  // Fixed width with the largest unit first makes text order the same as time order. Both ends of
  // the range are included.
  const std::string_view stamp(state.time_stamp, time_stamp_length);
  return stamp >= range.start && stamp <= range.end;
}

// The format is compiled anew on each call, so a loop over many lines does better with the
// compiled overload. An empty result means no stamp was found.
std::string find_time_stamp(const std::string& line, char delimiter, const std::string& stored_format, position where,
                            int current_year) {
  char stamp[time_stamp_length];
  const bool found = find_time_stamp(line, delimiter, compile_format(stored_format), where, current_year, stamp);
  return found ? std::string(stamp, time_stamp_length) : std::string();
}

// An empty result does not mean an unchanged state: a line outside the range still sets the stamp
// and sequence for the next call.
std::string recognise(const std::string& line, char delimiter, const std::string& stored_format, position where,
                      int current_year, file_state& state, const time_range& range) {
  const bool kept = recognise(line, delimiter, compile_format(stored_format), where, current_year, state, range);
  return kept ? std::string(state.time_stamp, time_stamp_length) : std::string();
}

}  // namespace mergelog
