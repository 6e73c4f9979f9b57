/*
 * Takes one command from its arguments to an exit status of 0 or 255. run_nuvixmergelog() checks
 * the options, the budget and the date formats before it makes the two work files and the store.
 * merge_and_sort() then has each configuration file's records added to the store, and finish() has
 * them written in order to result and moves that over the output file. Interruption is polled
 * between these steps. Failures after the work files may exist try to remove them before the
 * closing message.
 */
#include "run.h"

#include <algorithm>
#include <new>
#include <optional>

#include "configuration.h"
#include "interruption.h"
#include "memory_budget.h"
#include "merge.h"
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

// False turns the whole run into a failure, even when finish() has already moved the new output
// into place.
bool delete_work_file(work_file& work) {
  if (work.remove()) return true;
  write_stdout("ZVCS15145-E Deletion of a temporary work file has failed.");
  write_log("ZVCS15145-E Deletion of a temporary work file has failed.");
  return false;
}

// A failed run leaves none of its files behind (the old output stays as it
// was: only a complete new one replaces it).
int fail(work_file& work, work_file& result) {
  work.remove();
  result.remove();
  return fail();
}

// The memory budget from the environment; no value (the refusal written)
// when the variable holds no size.
std::optional<std::size_t> memory_budget() {
  const memory_setting setting = memory_setting_from_environment();
  if (setting.variable.empty()) return default_memory_budget;
  const auto bytes = parse_memory_size(setting.value);
  if (!bytes) {
    write_console_and_log(
        "nuvixmergelog: %s=%s is not a memory size: give bytes, or a number followed by K, M, G or T.",
        {setting.variable, setting.value});
    return std::nullopt;
  }
  // A size below the minimum is raised, not refused: 1000 bytes become 262144.
  return std::max(*bytes, minimum_memory_budget);
}

// Writes the output beside the old one and moves it over it once complete,
// or reports that nothing was found: 0, 255.
int finish(work_file& work, work_file& result, record_store& store, const std::string& output_file, processed last) {
  if (interrupted()) return fail(work, result);
  bool nothing = true;
  // Without a work file write_sorted() is skipped and sorted is false, so the test below asks
  // created() again: such a run ends as one without records, not as a write error.
  bool sorted = work.created() && store.write_sorted(result, nothing);
  // Files read while the output was written are known damaged only now.
  for (const auto& file : store.damaged()) report_damage(file.path, file.where);
  if (!work.created() || (sorted && nothing)) {
    write_console_and_log("ZVCS15153-W No log records to be merged were found.");
    if (work.created() && !delete_work_file(work)) return fail();
    // With nothing to write, the last configuration file alone decides the status: one that was
    // done followed by one that was not processed gives 255.
    return last == processed::done ? succeed() : fail();
  }
  // Interrupted after the last write, the output is still not taken.
  sorted = sorted && !interrupted() && result.replace(output_file);
  if (!sorted) {
    if (!interrupted()) write_console_and_log("ZVCS15148-E The file cannot be written to.");
    result.remove();
  }
  // The deletion comes first in the condition so that the work file also goes after a failed sort.
  if (!delete_work_file(work) || !sorted) return fail();
  return succeed();
}

// Every configuration file pattern in order, then the sort: 0, 255.
int merge_and_sort(const options& parsed, const run_context& context, work_file& result) {
  int processed_count = 0;
  processed last = processed::not_processed;
  // Each pattern is a copy, so the slashes change here and in the message but not in parsed:
  // logs\a.conf is looked for and reported as logs/a.conf.
  for (std::string pattern : parsed.configuration_patterns) {
    for (char& c : pattern) c = c == '\\' ? '/' : c;
    const std::vector<std::string> files = expand_path_pattern(pattern);
    // One pattern without a match ends the run, even when files of earlier patterns were already
    // merged.
    if (files.empty()) {
      write_console_and_log("ZVCS15134-W The specified merge-target file %s was not found.", {pattern});
      return fail(context.work, result);
    }
    for (const auto& file : files) {
      last = process_configuration_file(file, context);
      if (last == processed::fatal || interrupted()) return fail(context.work, result);
      if (last == processed::done) ++processed_count;
    }
  }
  if (processed_count == 0) return fail(context.work, result);
  return finish(context.work, result, context.store, parsed.output_file, last);
}

}  // namespace

int fail_for_memory() {
  write_message("ZVCS15142-E The nuvixmergelog command failed to acquire memory.", {}, target::console);
  return fail();
}

int run_nuvixmergelog(const std::vector<std::string>& arguments) {
  if (const auto asked = winenv::find_help_request(arguments); asked != winenv::help_request::none)
    return winenv::answer_help_request(asked, "nuvixmergelog", usage_text("\n") + "\n");
  catch_interruptions();
  // current_year needs the time. Without it the outcome is failed and parsing is skipped, which is
  // why now can be read unchecked after the two returns below.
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
  const std::optional<std::size_t> budget = memory_budget();
  if (!budget) return fail();
  const variable_table variables = load_variables(parsed.variable_configuration);
  const date_format_table formats = load_date_formats(parsed.date_configuration, current_year);
  if (formats.empty()) {
    write_console_and_log("ZVCS15143-E The date format configuration file %s was not found.",
                          {parsed.date_configuration});
    return fail();
  }
  remove_abandoned(parsed.output_file);
  // Both are declared outside the try block: the handler needs them for removal, and store, which
  // keeps a reference to work, is destroyed before them.
  work_file work(parsed.output_file);
  work_file result(parsed.output_file, work_file::use::output);
  try {
    record_store store(work, *budget);
    // For diagnosis the unsorted records can be kept beside the output.
    if (winenv::get_environment_variable("NUVIXMERGELOG_KEEP_WORK_FILE"))
      store.keep_copy(parsed.output_file + "_temp.kept");
    progress_start();
    return merge_and_sort(parsed, run_context{formats, variables, parsed.range, work, store, *budget, current_year},
                          result);
  } catch (const std::bad_alloc&) {
    // store is already gone here. The exception goes on to the caller, which has to give the
    // message and the status, as fail_for_memory() does.
    work.remove();
    result.remove();
    throw;
  }
}

}  // namespace mergelog
