// nuvixmergelog's three configuration files: the variable file, the date
// format file and the merge-target lines, read as the program reads them.
// A merge target accepted has a delimiter, order and position in range,
// and a date format the date format file defined.
//
// Input: the variable file, a line "====", the date format file, a line
// "====", merge-target lines.
#include <algorithm>
#include <string>

#include "configuration.h"
#include "fuzz_support.h"

namespace {

void check_target(const mergelog::merge_target& target, const mergelog::date_format_table& formats) {
  fuzz::require(target.order >= 0 && target.order <= 999, "the order is 0 to 999");
  fuzz::require(target.where.kind == 'P' || target.where.kind == 'B', "the position is a field or a byte");
  fuzz::require(target.where.number >= 0, "the position is not negative");
  const bool known = std::any_of(formats.begin(), formats.end(),
                                 [&](const auto& entry) { return entry.second == target.stored_format; });
  fuzz::require(known, "the date format comes from the date format file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& root = fuzz::machine();
  const auto parts = fuzz::split(fuzz::text_of(data, size), "\n====\n");
  fuzz::write_host_file(root + "/drive_c/variables.conf", parts[0]);
  fuzz::write_host_file(root + "/drive_c/dateformat.conf", parts.size() > 1 ? parts[1] : std::string_view());

  const mergelog::variable_table variables = mergelog::load_variables(std::string("C:\\variables.conf"));
  const mergelog::date_format_table formats = mergelog::load_date_formats("C:\\dateformat.conf", 2026);
  for (const auto& [name, value] : variables) {
    fuzz::require(!name.empty() && !value.empty(), "a variable has a name and a value");
  }
  if (parts.size() < 3) return 0;
  for (std::string_view line : fuzz::split(parts[2], "\n")) {
    const std::string text(line);
    const auto target = mergelog::parse_merge_target_line(text, formats, variables);
    if (target) check_target(*target, formats);
    mergelog::substitute_variables(text, variables);
  }
  return 0;
}
