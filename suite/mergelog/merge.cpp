#include "merge.h"

#include "message_writer.h"
#include "progress.h"
#include "record.h"
#include "record_store.h"
#include "text_file.h"

namespace mergelog {
namespace {

constexpr std::string_view end_of_data = "----------< End of Data >----------";

// Spaces and control characters only.
bool blank(std::string_view line) {
  for (unsigned char c : line) {
    if (c != ' ' && c >= 32 && c != 127) return false;
  }
  return true;
}

std::string_view file_name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

}  // namespace

std::string merge_record(const std::string& time_stamp, int order, const std::string& file_name, long long sequence,
                         const std::string& line) {
  std::string record(record_room, '\0');
  record.resize(build_record(record.data(), time_stamp, order, file_name, sequence, line) - 2);
  return record;
}

merge_result merge_file(const std::string& path, const merge_target& target, const run_context& context) {
  if (!context.work.open()) return merge_result::fatal;
  winenv::File input = open_for_reading(path);
  if (!input) {
    write_log("ZVCS15137-W The specified file cannot be opened. (file name = %s)", {path});
    return merge_result::skipped;
  }
  std::uint64_t size = 0;
  if (!winenv::get_file_size(input, size)) {
    write_log("ZVCS15147-W The size of the specified file %s cannot be acquired.", {path});
    return merge_result::skipped;
  }
  if (size == 0) return merge_result::done;
  const std::string_view file_name = file_name_of(path);
  const compiled_format format = compile_format(target.stored_format);
  record_store& store = context.store;
  file_state state;
  line_reader reader(input, io_block_for(context.memory_budget));
  std::string_view line;
  bool error = false;
  while (reader.next(line, error)) {
    if (line.empty() || blank(line) || line == end_of_data) continue;
    if (!recognise(line, target.delimiter, format, target.where, context.current_year, state, context.range)) continue;
    const std::size_t length = build_record(store.room(), std::string_view(state.time_stamp, time_stamp_length),
                                            target.order, file_name, state.sequence, line);
    if (!store.commit(length)) {
      write_console_and_log("ZVCS15148-E The file cannot be written to.");
      return merge_result::fatal;
    }
    if ((store.records() & 0x3FFF) == 0) progress_merging(store.records(), reader.bytes_read());
  }
  if (error) return merge_result::fatal;
  if (!store.end_file()) {
    write_console_and_log("ZVCS15148-E The file cannot be written to.");
    return merge_result::fatal;
  }
  progress_file_done(reader.bytes_read());
  return merge_result::done;
}

}  // namespace mergelog
