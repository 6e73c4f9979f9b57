#include "merge.h"

#include <cstdio>

#include "message_writer.h"
#include "text_file.h"

namespace mergelog {
namespace {

constexpr std::size_t max_record = 8190;
constexpr const char* end_of_data = "----------< End of Data >----------";

bool blank(const std::string& line) {
  for (unsigned char c : line) {
    if (c != ' ' && c >= 32 && c != 127) return false;
  }
  return true;
}

// Records are gathered and written in large pieces.
class record_writer {
 public:
  explicit record_writer(winenv::File& file) : file_(file) {}
  bool add(const std::string& record) {
    buffer_ += record;
    buffer_ += "\r\n";
    return buffer_.size() < (1 << 20) || flush();
  }
  bool flush() {
    std::size_t written = 0;
    const bool ok = buffer_.empty() || winenv::write_file(file_, buffer_.data(), buffer_.size(), written);
    buffer_.clear();
    return ok;
  }

 private:
  winenv::File& file_;
  std::string buffer_;
};

}  // namespace

std::string merge_record(const std::string& time_stamp, int order, const std::string& file_name, long long sequence,
                         const std::string& line) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%04d", order);
  std::string record = time_stamp + "\t" + numbers + "\t";
  std::snprintf(numbers, sizeof numbers, "%04lld", sequence);
  const std::string sequence_text = numbers;
  const std::size_t room_for_name = max_record - 35;
  if (file_name.size() > room_for_name) {
    return record + file_name.substr(0, room_for_name) + "\t" + sequence_text;
  }
  record += file_name + "\t" + sequence_text + "\t";
  const std::size_t room = record.size() < max_record ? max_record - record.size() : 0;
  const std::size_t length = std::min(room, line.size());
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    record += (c >= 1 && c <= 31) || c == 127 ? '?' : static_cast<char>(c);
  }
  return record;
}

merge_result merge_file(const std::string& path, const merge_target& target, const run_context& context) {
  file_state state;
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
  const auto slash = path.rfind('/');
  const std::string file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  line_reader reader(input);
  record_writer writer(context.work.file());
  bool error = false;
  while (const auto line = reader.next(&error)) {
    if (line->empty() || blank(*line) || *line == end_of_data) continue;
    const std::string stamp = recognise(*line, target.delimiter, target.stored_format, target.where,
                                        context.current_year, state, context.range);
    if (stamp.empty()) continue;
    if (!writer.add(merge_record(stamp, target.order, file_name, state.sequence, *line))) {
      write_console_and_log("ZVCS15148-E The file cannot be written to.");
      return merge_result::fatal;
    }
  }
  if (error) return merge_result::fatal;
  if (!writer.flush()) {
    write_console_and_log("ZVCS15148-E The file cannot be written to.");
    return merge_result::fatal;
  }
  return merge_result::done;
}

}  // namespace mergelog
