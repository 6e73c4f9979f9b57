/*
 * Turns the text of configuration files into tables of variables, date formats and merge targets,
 * and starts the merges the targets ask for. The two tables must be loaded before target lines are
 * parsed, because each target looks up its date format in one and has its pattern substituted from
 * the other. A valid target is expanded to paths, and each path goes to merge_file() with the
 * shared run context. A bad line costs a warning with its number and is passed over, while a fatal
 * merge result ends the work at once.
 */
#include "configuration.h"

#include <cctype>
#include <cstdlib>

#include "merge.h"
#include "message_writer.h"
#include "path_pattern.h"
#include "text_file.h"

namespace mergelog {
namespace {

// The loop variable is unsigned because std::isprint has no defined result for negative values,
// which a plain char above 0x7F can have. A tab fails the test and an empty text passes.
bool printable(const std::string& text) {
  for (unsigned char c : text) {
    if (std::isprint(c) == 0) return false;
  }
  return true;
}

bool free_of(const std::string& text, const char* forbidden) {
  return text.find_first_of(forbidden) == std::string::npos;
}

constexpr const char* name_forbidden = "\"`$%&'*,;<>?|/:\\";
// Slashes, colons and backslashes are allowed here but not in names, since values are put into
// path patterns.
constexpr const char* value_forbidden = "\"`$%&'*,;<>?|";
// The '%' must pass, because this check runs before variables are substituted.
constexpr const char* path_forbidden = "\"`$&',;<>|\\";

bool valid_name(const std::string& name) { return !name.empty() && printable(name) && free_of(name, name_forbidden); }

// Reads a configuration file, warning as the file kinds share it; no value
// when the file cannot be used.
std::optional<std::vector<std::string>> read_configuration(const std::string& file) {
  std::vector<std::string> lines;
  switch (read_lines(file, lines)) {
    case read_result::ok:
      return lines;
    case read_result::no_size:
      write_console_and_log("ZVCS15147-W The size of the specified file %s cannot be acquired.", {file});
      return std::nullopt;
    default:
      write_log("ZVCS15137-W The specified file cannot be opened. (file name = %s)", {file});
      return std::nullopt;
  }
}

// A '#' marks a comment in the first column alone; after a blank it is parsed as part of an
// ordinary line.
bool skipped(const std::string& line) { return line.empty() || line.front() == '#'; }

// A decimal integer prefix; 0 when there are no digits.
int integer_prefix(const std::string& text) { return std::atoi(text.c_str()); }

bool all_digits(const std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  return true;
}

// NAME="PATTERN"[,YYYY=digits]: the name and the stored format.
std::optional<std::pair<std::string, std::string>> parse_date_format_line(const std::string& line, int current_year) {
  // Cutting at quotes turns DF2="MM/DD hh:mm:ss",YYYY=2024 into DF2=, MM/DD hh:mm:ss and
  // ,YYYY=2024. A run of quotes counts as one cut, so DF2="" yields a single part and is refused.
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < line.size() && line[at] == '"') ++at;
  while (at < line.size()) {
    std::size_t end = line.find('"', at);
    if (end == std::string::npos) end = line.size();
    parts.push_back(line.substr(at, end - at));
    at = end;
    while (at < line.size() && line[at] == '"') ++at;
  }
  if (parts.size() < 2 || parts[0].empty() || parts[0].back() != '=') return std::nullopt;
  const std::string name = parts[0].substr(0, parts[0].size() - 1);
  const std::string& pattern = parts[1];
  if (pattern.empty()) return std::nullopt;
  std::string year;
  if (parts.size() >= 3) {
    if (parts[2].rfind(",YYYY=", 0) == 0) {
      if (!all_digits(parts[2], 6)) return std::nullopt;
      year = parts[2].substr(6);
    }
  } else if (pattern.find("YYYY") == std::string::npos) {
    // A pattern without YYYY takes the current year: in 2025, MM/DD hh:mm:ss is stored as MM/DD
    // hh:mm:ss2025.
    char text[16];
    std::snprintf(text, sizeof text, "%04d", current_year);
    year = text;
  }
  // The pattern is checked before the year is added. A valid pattern holds no digits, which lets
  // compile_format() take the digits at the end as the year.
  if (!valid_name(name) || !valid_pattern(pattern)) return std::nullopt;
  return std::make_pair(name, pattern + year);
}

// The first entry of a name wins here, while substitute_variables() lets the last one win. The
// pointer is good as long as the table is not changed.
const std::string* find_format(const date_format_table& formats, const std::string& name) {
  for (const auto& [format_name, stored] : formats) {
    if (format_name == name) return &stored;
  }
  return nullptr;
}

}  // namespace

variable_table load_variables(const std::optional<std::string>& file) {
  variable_table table;
  if (!file) return table;
  const auto lines = read_configuration(*file);
  if (!lines) return table;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const std::string& line = (*lines)[i];
    if (skipped(line)) continue;
    // The cut is at the first '=', so A=b=c gives the name A and the value b=c. Without a '=' the
    // name stays empty and valid_name() refuses the line.
    const auto equals = line.find('=');
    const std::string name = equals == std::string::npos ? std::string() : line.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    if (!valid_name(name) || value.empty() || !printable(value) || !free_of(value, value_forbidden)) {
      write_log("ZVCS15140-W The format of the specified variable configuration file is invalid. (line number: %s)",
                {std::to_string(i + 1)});
      continue;
    }
    // Backslashes must be turned here, since parse_merge_target_line() checks the pattern for them
    // before substitution and does not look at the values.
    for (char& c : value) c = c == '\\' ? '/' : c;
    table.emplace_back(name, value);
  }
  return table;
}

date_format_table load_date_formats(const std::string& file, int current_year) {
  date_format_table table;
  const auto lines = read_configuration(file);
  if (!lines) return table;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    if (skipped((*lines)[i])) continue;
    auto entry = parse_date_format_line((*lines)[i], current_year);
    if (!entry) {
      write_log("ZVCS15132-W The format of the specified date format configuration file is invalid. (line number: %s)",
                {std::to_string(i + 1)});
      continue;
    }
    table.push_back(std::move(*entry));
  }
  return table;
}

std::optional<std::string> substitute_variables(const std::string& text, const variable_table& variables) {
  std::size_t percents = 0;
  for (char c : text) percents += c == '%';
  if (percents == 0) return text;
  if (percents % 2 != 0) return std::nullopt;
  std::string result;
  std::size_t start = 0;
  bool is_name = false;
  // The pieces between '%' signs are plain text and names in turn: a%X%b gives a, X and b. The
  // even count checked above makes the last piece plain text.
  while (start <= text.size()) {
    std::size_t end = text.find('%', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (!is_name) {
      result += piece;
    } else {
      // Searching backwards lets a later definition override an earlier one. An unknown name adds
      // nothing to the result.
      for (auto it = variables.rbegin(); it != variables.rend(); ++it) {
        if (it->first == piece) {
          result += it->second;
          break;
        }
      }
    }
    is_name = !is_name;
    start = end + 1;
  }
  return result;
}

std::optional<merge_target> parse_merge_target_line(const std::string& line, const date_format_table& formats,
                                                    const variable_table& variables) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Empty fields are kept, since after the first field they stand for defaults. Quotes do not
  // protect a comma, which is why a comma as delimiter is written \c.
  while (true) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 5 || !printable(line)) return std::nullopt;
  merge_target target;
  std::string pattern = fields[0];
  if (pattern.empty()) return std::nullopt;
  const std::string& delimiter = fields[1];
  if (delimiter.empty()) {
    target.delimiter = ' ';
  } else if (delimiter.size() == 1) {
    target.delimiter = delimiter[0];
  } else if (delimiter == "\\c") {
    target.delimiter = ',';
  } else if (delimiter == "\\t") {
    target.delimiter = '\t';
  } else {
    return std::nullopt;
  }
  const std::string format_name = fields[2].empty() ? "DF1" : fields[2];
  // Four characters keep the numbers small enough for integer_prefix(), as atoi has no defined
  // result on overflow. An order of 1000 passes here and fails the range check below.
  if (fields[3].size() > 4 || fields[4].size() > 4) return std::nullopt;
  const std::string position_text = fields[3].empty() ? "P1" : fields[3];
  const std::string order_text = fields[4].empty() ? "500" : fields[4];
  if (pattern.size() >= 2 && pattern.front() == '"' && pattern.back() == '"')
    pattern = pattern.substr(1, pattern.size() - 2);
  // The outer quotes must be gone by now, as a quote is itself forbidden.
  if (!free_of(pattern, path_forbidden)) return std::nullopt;
  const auto substituted = substitute_variables(pattern, variables);
  if (!substituted) return std::nullopt;
  target.pattern = *substituted;
  if (std::isprint(static_cast<unsigned char>(target.delimiter)) == 0 && target.delimiter != '\t') return std::nullopt;
  const std::string* stored = find_format(formats, format_name);
  if (stored == nullptr) return std::nullopt;
  target.stored_format = *stored;
  target.order = integer_prefix(order_text);
  if (target.order < 0 || target.order > 999) return std::nullopt;
  target.where.kind = position_text[0];
  // B120 becomes kind B with number 120. A letter alone gives 0, and what follows the digits is
  // ignored, so P2x reads as P2.
  target.where.number = integer_prefix(position_text.substr(1));
  if (target.where.kind == 'B') {
    if (target.where.number < 0 || target.where.number > 255) return std::nullopt;
  } else if (target.where.kind == 'P') {
    if (target.where.number < 0 || target.where.number > 10) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return target;
}

// Returns not_processed when the file cannot be read, and done even when lines were refused. On
// fatal, the remaining paths and lines are left untouched.
processed process_configuration_file(const std::string& file, const run_context& context) {
  std::vector<std::string> lines;
  switch (read_lines(file, lines)) {
    case read_result::ok:
      break;
    case read_result::cannot_open:
      write_log("ZVCS15134-W The specified merge-target file %s was not found.", {file});
      return processed::not_processed;
    case read_result::no_size:
      write_console_and_log("ZVCS15147-W The size of the specified file %s cannot be acquired.", {file});
      return processed::not_processed;
    case read_result::cannot_read:
      write_log("ZVCS15135-W The specified merge-target file %s cannot be opened.", {file});
      return processed::not_processed;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (skipped(lines[i])) continue;
    const auto target = parse_merge_target_line(lines[i], context.formats, context.variables);
    // An invalid line and a pattern that expands to nothing both end as an empty list, so they
    // share one warning.
    const std::vector<std::string> paths = target ? expand_path_pattern(target->pattern) : std::vector<std::string>{};
    if (paths.empty()) {
      write_log("ZVCS15133-W The format of the specified merge-target configuration file is invalid. (line number: %s)",
                {std::to_string(i + 1)});
      continue;
    }
    for (const auto& path : paths) {
      if (merge_file(path, *target, context) == merge_result::fatal) return processed::fatal;
    }
  }
  return processed::done;
}

}  // namespace mergelog
