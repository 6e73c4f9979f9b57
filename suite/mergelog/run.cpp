#include "run.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "configuration.h"
#include "message_writer.h"
#include "options.h"
#include "path_pattern.h"
#include "progress.h"
#include "record_store.h"
#include "winenv/environment.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/help_request.h"
#include "winenv/time.h"
#include "work_file.h"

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

// The memory budget: NUVIXMERGELOG_MEMORY, in bytes or with a K, M or G
// suffix (NUVIXMERGELOG_SORT_MEMORY, bytes, is its older name); a value
// that is no size leaves the default.
std::size_t memory_budget() {
  auto value = winenv::get_environment_variable("NUVIXMERGELOG_MEMORY");
  if (!value) value = winenv::get_environment_variable("NUVIXMERGELOG_SORT_MEMORY");
  if (!value) return default_memory_budget;
  char* end = nullptr;
  unsigned long long bytes = std::strtoull(value->c_str(), &end, 10);
  const std::string unit = end;
  const unsigned long long scale = unit.empty()                 ? 1
                                   : unit == "K" || unit == "k" ? 1ULL << 10
                                   : unit == "M" || unit == "m" ? 1ULL << 20
                                   : unit == "G" || unit == "g" ? 1ULL << 30
                                                                : 0;
  bytes *= scale;
  if (bytes == 0 || end == value->c_str()) return default_memory_budget;
  return static_cast<std::size_t>(std::max<unsigned long long>(bytes, minimum_memory_budget));
}

// Writes the output or reports that nothing was found: 0, 255.
int finish(work_file& work, record_store& store, const std::string& output_file, processed last) {
  bool nothing = true;
  const bool sorted = work.created() && store.write_sorted(output_file, nothing);
  if (!work.created() || (sorted && nothing)) {
    write_console_and_log("ZVCS15153-W No log records to be merged were found.");
    if (work.created() && !delete_work_file(work)) return fail();
    return last == processed::done ? succeed() : fail();
  }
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
  return finish(context.work, context.store, parsed.output_file, last);
}

}  // namespace

int fail_for_memory() {
  write_message("ZVCS15142-E The nuvixmergelog command failed to acquire memory.", {}, target::console);
  return fail();
}

int run_nuvixmergelog(const std::vector<std::string>& arguments) {
  if (const auto asked = winenv::find_help_request(arguments); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, "nuvixmergelog", usage_text("\n") + "\n");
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
    const std::size_t budget = memory_budget();
    record_store store(work, budget);
    // For diagnosis the unsorted records can be kept beside the output.
    if (winenv::get_environment_variable("NUVIXMERGELOG_KEEP_WORK_FILE"))
      store.keep_copy(parsed.output_file + "_temp.kept");
    progress_start();
    return merge_and_sort(parsed, run_context{formats, variables, parsed.range, work, store, budget, current_year});
  } catch (const std::bad_alloc&) {
    work.remove();
    throw;
  }
}

}  // namespace mergelog
