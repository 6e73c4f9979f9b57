/*
 * Turns the lines of one log file into merge records, one per next() call. Blank lines and the end
 * mark are dropped first; recognise() then updates the state shared between calls, and the record
 * is built from it in the caller's buffer. Lines must therefore be read in order.
 */
#include "file_records.h"

#include "record.h"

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

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// reader_ is built on *source_, so source_ must stay declared before it. The range is kept by
// reference and must outlive this object.
file_records::file_records(std::unique_ptr<byte_source> source, const merge_target& target, std::string_view path,
                           const time_range& range, int current_year, std::size_t block)
    : source_(std::move(source)),
      reader_(*source_, block),
      delimiter_(target.delimiter),
      where_(target.where),
      order_(target.order),
      format_(compile_format(target.stored_format)),
      path_(path),
      file_name_(file_name_of(path)),
      range_(range),
      current_year_(current_year) {}

std::size_t file_records::next(char* out, bool& error) {
  std::string_view line;
  while (reader_.next(line, error)) {
    if (line.empty() || blank(line) || line == end_of_data) continue;
    if (!recognise(line, delimiter_, format_, where_, current_year_, state_, range_)) continue;
    return build_record(out, std::string_view(state_.time_stamp, time_stamp_length), order_, file_name_,
                        state_.sequence, line);
  }
  return 0;
}

bool file_records::rewind() {
  // The source goes first: if it cannot go back, reader and state stay untouched.
  if (!source_->rewind()) return false;
  reader_.restart();
  state_ = file_state{};
  return true;
}

}  // namespace mergelog
