#include "merge.h"

#include "file_records.h"
#include "interruption.h"
#include "message_writer.h"
#include "progress.h"
#include "record.h"
#include "record_store.h"
#include "text_file.h"
#include "work_file.h"

namespace mergelog {
namespace {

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
  // The run's own work file is no log, whatever pattern names it.
  if (context.work.holds(input)) return merge_result::done;
  std::uint64_t size = 0;
  if (!winenv::get_file_size(input, size)) {
    write_log("ZVCS15147-W The size of the specified file %s cannot be acquired.", {path});
    return merge_result::skipped;
  }
  if (size == 0) return merge_result::done;
  record_store& store = context.store;
  // A large file is read while the output is written.
  if (store.wants_stream(size)) {
    store.add_stream(std::make_unique<file_records>(file_bytes(std::move(input)), target, file_name_of(path),
                                                    context.range, context.current_year, store.stream_block()));
    progress_file_done(0);
    return merge_result::done;
  }
  file_records records(file_bytes(std::move(input)), target, file_name_of(path), context.range, context.current_year,
                       io_block_for(context.memory_budget));
  bool error = false;
  while (const std::size_t length = records.next(store.room(), error)) {
    if (!store.commit(length)) {
      if (!interrupted()) write_console_and_log("ZVCS15148-E The file cannot be written to.");
      return merge_result::fatal;
    }
    if ((store.records() & 0x3FFF) == 0) progress_merging(store.records(), records.bytes_read());
  }
  if (error) return merge_result::fatal;
  store.end_file();
  progress_file_done(records.bytes_read());
  return merge_result::done;
}

}  // namespace mergelog
