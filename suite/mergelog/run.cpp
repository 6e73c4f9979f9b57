#include "run.h"

#include <cstdlib>
#include <new>

#include "configuration.h"
#include "message_writer.h"
#include "options.h"
#include "path_pattern.h"
#include "sort.h"
#include "winenv/environment.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/time.h"

namespace mergelog {
namespace {

constexpr const char* failed_message = "ZVCS15138-E Execution of the nuvixmergelog command failed.";
constexpr const char* ended_message = "ZVCS15131-I The nuvixmergelog command ended successfully.";

int fail() {
  write_stdout(failed_message);
  write_log(failed_message);
  return 255;
}

int succeed() {
  write_stdout(ended_message);
  write_log(ended_message);
  return 0;
}

bool delete_work_file(work_file& work) {
  if (work.remove()) return true;
  write_stdout("ZVCS15145-E Deletion of a temporary work file has failed.");
  write_log("ZVCS15145-E Deletion of a temporary work file has failed.");
  return false;
}

// A failed run leaves none of its files behind.
int fail(work_file& work) {
  work.remove();
  return fail();
}

// The sort's memory budget: NUVIXMERGELOG_SORT_MEMORY (bytes) when set.
std::size_t sort_budget() {
  const auto value = winenv::get_environment_variable("NUVIXMERGELOG_SORT_MEMORY");
  const unsigned long long bytes = value ? std::strtoull(value->c_str(), nullptr, 10) : 0;
  return bytes > 0 ? static_cast<std::size_t>(bytes) : default_sort_budget;
}

// Sorts or reports that nothing was found: 0, 255.
int finish(work_file& work, const std::string& output_file, processed last) {
  std::uint64_t size = 0;
  const bool sized = work.created() && winenv::get_file_size(work.file(), size);
  if (!sized || size == 0) {
    write_console_and_log("ZVCS15153-W No log records to be merged were found.");
    if (sized && !delete_work_file(work)) return fail();
    return last == processed::done ? succeed() : fail();
  }
  // For diagnosis the unsorted records can be kept beside the output.
  if (winenv::get_environment_variable("NUVIXMERGELOG_KEEP_WORK_FILE")) {
    winenv::copy_file(work.name(), output_file + "_temp.kept", false);
  }
  const bool sorted = sort_file(work.name(), output_file, sort_budget());
  if (!sorted) write_console_and_log("ZVCS15148-E The file cannot be written to.");
  if (!delete_work_file(work) || !sorted) return fail();
  return succeed();
}

// Every configuration file pattern in order, then the sort: 0, 255.
int merge_and_sort(const options& parsed, const run_context& context) {
  int processed_count = 0;
  processed last = processed::not_processed;
  for (std::string pattern : parsed.configuration_patterns) {
    for (char& c : pattern) c = c == '\\' ? '/' : c;
    const std::vector<std::string> files = expand_path_pattern(pattern);
    if (files.empty()) {
      write_console_and_log("ZVCS15134-W The specified merge-target file %s was not found.", {pattern});
      return fail(context.work);
    }
    for (const auto& file : files) {
      last = process_configuration_file(file, context);
      if (last == processed::fatal) return fail(context.work);
      if (last == processed::done) ++processed_count;
    }
  }
  if (processed_count == 0) return fail(context.work);
  return finish(context.work, parsed.output_file, last);
}

}  // namespace

int fail_for_memory() {
  write_message("ZVCS15142-E The nuvixmergelog command failed to acquire memory.", {}, target::console);
  return fail();
}

int run_nuvixmergelog(const std::vector<std::string>& arguments) {
  const auto now = winenv::get_local_time();
  options parsed;
  const parse_outcome outcome = now ? parse_command_line(arguments, parsed) : parse_outcome::failed;
  if (outcome == parse_outcome::invalid) {
    write_message("ZVCS15130-E An option is invalid.", {}, target::console);
    write_usage();
    return 255;
  }
  if (outcome == parse_outcome::failed) {
    write_stdout("ZVCS15139-E An unexpected error occurred.");
    write_stdout(failed_message);
    return 255;
  }
  const int current_year = now->year;
  const variable_table variables = load_variables(parsed.variable_configuration);
  const date_format_table formats = load_date_formats(parsed.date_configuration, current_year);
  if (formats.empty()) {
    write_console_and_log("ZVCS15143-E The date format configuration file %s was not found.",
                          {parsed.date_configuration});
    return fail();
  }
  work_file work(parsed.output_file);
  try {
    return merge_and_sort(parsed, run_context{formats, variables, parsed.range, work, current_year});
  } catch (const std::bad_alloc&) {
    work.remove();
    throw;
  }
}

}  // namespace mergelog
