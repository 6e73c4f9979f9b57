// The three configuration files of nuvixmergelog: variables (/envconf),
// date formats (/dateconf) and merge targets (/logconfs).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "date_format.h"
#include "options.h"

namespace mergelog {

using variable_table = std::vector<std::pair<std::string, std::string>>;
using date_format_table = std::vector<std::pair<std::string, std::string>>;  // name, stored format

variable_table load_variables(const std::optional<std::string>& file);
date_format_table load_date_formats(const std::string& file, int current_year);

// Substitutes %NAME% references; no value for an odd number of '%'.
std::optional<std::string> substitute_variables(const std::string& text, const variable_table& variables);

struct merge_target {
  std::string pattern;  // after quote removal and substitution
  char delimiter = ' ';
  std::string stored_format;
  position where;
  int order = 500;
};

// A merge-target line checked in order; no value when the line is invalid.
std::optional<merge_target> parse_merge_target_line(const std::string& line, const date_format_table& formats,
                                                    const variable_table& variables);

enum class processed { done, not_processed, fatal };

class record_store;
class work_file;

struct run_context {
  const date_format_table& formats;
  const variable_table& variables;
  const time_range& range;
  work_file& work;
  record_store& store;
  std::size_t memory_budget;
  int current_year;
};

// Processes one merge-target configuration file: every file each valid line
// names is merged into the work file.
processed process_configuration_file(const std::string& file, const run_context& context);

}  // namespace mergelog
