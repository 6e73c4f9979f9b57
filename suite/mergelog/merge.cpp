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

// Logs compress at least this much: a compressed file counts as this many
// times its size when deciding whether it is read while the output is
// written (its text size is only known once it is read).
constexpr std::uint64_t compression_ratio = 4;

}  // namespace

void report_damage(const std::string& path, const damage_point& where) {
  write_console_and_log(
      "nuvixmergelog: %s is damaged or cut short after %s bytes of its text (byte %s of the file); its records up "
      "to there are merged.",
      {path, std::to_string(where.text_bytes), std::to_string(where.file_bytes)});
}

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
  std::unique_ptr<byte_source> bytes = open_bytes(std::move(input));
  if (!bytes) return merge_result::fatal;
  record_store& store = context.store;
  const std::size_t decoder_memory = bytes->decoder_memory();
  // A large file is read while the output is written: a compressed one is
  // then decompressed on a worker thread while the merge writes.
  if (store.wants_stream(decoder_memory > 0 ? size * compression_ratio : size, decoder_memory)) {
    store.add_stream(std::make_unique<file_records>(std::move(bytes), target, path, context.range, context.current_year,
                                                    store.stream_block()));
    progress_file_done(0);
    return merge_result::done;
  }
  file_records records(std::move(bytes), target, path, context.range, context.current_year,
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
  if (const auto damage = records.damage()) report_damage(path, *damage);
  store.end_file();
  progress_file_done(records.bytes_read());
  return merge_result::done;
}

}  // namespace mergelog
