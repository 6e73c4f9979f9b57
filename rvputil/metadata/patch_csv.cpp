// PATCH.CSV reading (chunked lines, header lines, typed columns) and the
// backup writer.
#include "patch_csv.h"

#include <strings.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <new>

#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"

namespace rvputil {
namespace {

// The values from col_entry on are indexes into column_names, so a column added to one must take
// the same place in the other; col_unknown stays outside that range.
enum column : int {
  col_unknown = -1,
  col_entry,
  col_num,
  col_diff,
  col_type,
  col_path,
  col_attr,
  col_option,
  col_module,
  col_nobackup,
  col_versioncheck,
  col_udate,
  col_utime,
  col_size,
};

constexpr std::array<std::string_view, 13> column_names{"#ENTRY", "#NUM",    "#DIFF",   "#TYPE",     "#PATH",
                                                        "#ATTR",  "#OPTION", "#MODULE", "#NOBACKUP", "#VERSIONCHECK",
                                                        "#UDATE", "#UTIME",  "#SIZE"};

column column_of(std::string_view name) {
  for (std::size_t i = 0; i < column_names.size(); ++i)
    if (column_names[i] == name) return static_cast<column>(i);
  return col_unknown;
}

// Keeps empty fields, so a line with n tabs gives n + 1 parts, and an empty line gives one empty
// part. The parts are views into the line, which must stay unchanged while they are in use.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// A decimal, octal or hexadecimal number as the C library reads it with a
// 32-bit long: overflow saturates.
std::int32_t parse_number(std::string_view field) {
  const std::string text(field);
  errno = 0;
  // Base 0 lets the prefix choose: "012" gives 10 and "0x1F" gives 31. Text that does not start
  // with a number gives 0, and whatever follows the number is ignored.
  const long long value = std::strtoll(text.c_str(), nullptr, 0);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The reader's state across lines.
struct csv_reader {
  // A view of the caller's argument, so the reader must not outlive the call.
  std::string_view module;
  std::vector<column> columns;
  int header_lines = 0;
  bool saw_entry = false;
  bool saw_columns = false;
  std::int32_t entry_number = 0;
  std::deque<PatchRow> rows;
};

int read_header(csv_reader& reader, std::string_view line) {
  const auto tokens = split_tabs(line);
  std::vector<column> names;
  bool entry_line = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].size() > csv_field_max) return csv_token_too_long;
    // The token after #ENTRY is its value and is not looked up as a column name: "#ENTRY", "5"
    // sets entry_number to 5.
    if (i > 0 && tokens[i - 1] == "#ENTRY") {
      reader.entry_number = parse_number(tokens[i]);
      continue;
    }
    const column name = column_of(tokens[i]);
    if (name == col_unknown) return csv_invalid;
    if (name == col_entry) entry_line = true;
    names.push_back(name);
  }
  ++reader.header_lines;
  // An #ENTRY line leaves the column list alone, which is what lets the two header lines come in
  // either order.
  if (entry_line) {
    reader.saw_entry = true;
  } else {
    reader.columns = std::move(names);
    reader.saw_columns = true;
  }
  return 0;
}

int store_text(std::string& target, std::string_view field, std::size_t width) {
  if (field.size() > width) return csv_invalid;
  target = field;
  return 0;
}

int store_field(PatchRow& row, column name, std::string_view field) {
  switch (name) {
    case col_num:
      // A negative number wraps: "-1" is stored as 0xFFFFFFFF.
      row.number = static_cast<std::uint32_t>(parse_number(field));
      return 0;
    case col_size:
      row.size = parse_number(field);
      return 0;
    case col_diff:
      // Only the first letter counts, so "AD" reads as 'A'. The test for an empty field must come
      // first, since field[0] of an empty view is out of range.
      if (field.empty() || std::string_view("ADM").find(field[0]) == std::string_view::npos) return csv_invalid;
      row.operation = field[0];
      return 0;
    case col_type:
      if (field.empty() || (field[0] != 'D' && field[0] != 'F')) return csv_invalid;
      row.kind = field[0];
      return 0;
    case col_option:
      if (field != "" && field != "A" && field != "I" && field != "AI") return csv_invalid;
      row.attribute_flag = field.find('A') != std::string_view::npos;
      row.conditional_flag = field.find('I') != std::string_view::npos;
      return 0;
    case col_path:
      return store_text(row.path, field, csv_field_max);
    case col_module:
      return store_text(row.module, field, csv_field_max);
    case col_attr:
      return store_text(row.attributes, field, 7);
    case col_nobackup:
      return store_text(row.no_backup, field, 7);
    case col_versioncheck:
      return store_text(row.version_check, field, 7);
    case col_udate:
      return store_text(row.date, field, 10);
    case col_utime:
      return store_text(row.time, field, 8);
    default:
      return 0;  // a field under no known column
  }
}

// Field i belongs to columns[i]. A short row leaves the remaining members at their PatchRow
// defaults; fields beyond the last column are checked for length and then dropped.
int read_row(csv_reader& reader, std::string_view line) {
  const auto fields = split_tabs(line);
  PatchRow row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].size() > csv_field_max) return csv_invalid;
    const column name = i < reader.columns.size() ? reader.columns[i] : col_unknown;
    if (const int result = store_field(row, name, fields[i]); result != 0) return result;
  }
  // The module is compared only after every field has been stored, because #MODULE may stand in
  // any column. A bad field therefore makes the file invalid even in a row of another module.
  if (row.module != reader.module) return 0;
  if (row.operation == 'D') {
    // Putting each one in front reverses them: delete rows 2 and 4 end up as 4, 2, so a directory
    // listed before its contents comes after them in the result.
    reader.rows.push_front(std::move(row));
  } else {
    reader.rows.push_back(std::move(row));
  }
  return 0;
}

int read_line(csv_reader& reader, std::string& line) {
  // Removes every CR, not just one at the end, so a line of CRs alone counts as blank.
  std::erase(line, '\r');
  if (line.empty() || line[0] == ';') return 0;
  if (line.find('\0') != std::string::npos) return csv_invalid;
  if (line[0] == '#') return read_header(reader, line);
  // Not "less than 2": a third header line raises the count to 3 and ends the rows.
  if (reader.header_lines != 2) return 0;
  return read_row(reader, line);
}

int read_error(std::uint32_t error, int otherwise) {
  return error == winenv::error_access_denied ? csv_access_denied : otherwise;
}

// Collects bytes into line, which lives across chunks, so a line may begin in one read and end in
// the next.
int read_lines(winenv::File& file, csv_reader& reader) {
  std::string line;
  char chunk[csv_chunk_size];
  for (;;) {
    std::size_t got = 0;
    if (!winenv::read_file(file, chunk, sizeof chunk, got)) return read_error(winenv::last_error(), csv_read_failed);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      const char c = chunk[i];
      // Without the cast a signed char would hold this byte as -1 and never equal 0xFF.
      if (c == '\n' || static_cast<unsigned char>(c) == 0xFF) {
        if (const int result = read_line(reader, line); result != 0) return result;
        line.clear();
      } else if (line.size() + 1 >= csv_chunk_size) {
        // Up to 2047 bytes may come before the line end. A CR counts, as read_line removes it only
        // later, and comment lines are held to the same limit.
        return csv_line_too_long;
      } else {
        line += c;
      }
    }
  }
  // The last line, when it has no line end of its own.
  if (!line.empty()) return read_line(reader, line);
  return 0;
}

}  // namespace

int read_patch_csv(std::string_view path, std::string_view module, std::vector<PatchRow>& rows,
                   std::int32_t& entry_number) {
  // Emptied first, so every error return leaves no rows behind. entry_number is written only on
  // success.
  rows.clear();
  try {
    winenv::File file =
        winenv::open_file(path, winenv::generic_read, winenv::share_read, winenv::disposition::open_existing);
    if (!file) {
      const std::uint32_t error = winenv::last_error();
      if (error == winenv::error_file_not_found || error == winenv::error_path_not_found) return csv_not_found;
      return read_error(error, csv_open_failed);
    }
    csv_reader reader;
    reader.module = module;
    if (const int result = read_lines(file, reader); result != 0) return result;
    // The count of header lines alone is not enough: two #ENTRY lines also make 2.
    if (!reader.saw_entry || !reader.saw_columns) return csv_invalid;
    rows.assign(std::make_move_iterator(reader.rows.begin()), std::make_move_iterator(reader.rows.end()));
    entry_number = reader.entry_number;
    return static_cast<int>(rows.size());
  } catch (const std::bad_alloc&) {
    rows.clear();
    return csv_out_of_memory;
  }
}

int write_patch_csv(std::string_view path, const std::vector<PatchRow>& rows) {
  const std::string semicolons(61, ';');
  std::string content = semicolons + "\r\n";
  content += "; Backup of the current state, written by rvputil before a restore\r\n";
  content += semicolons + "\r\n";
  content += "#ENTRY\t" + std::to_string(rows.size()) + "\r\n";
  content += "#NUM\t#DIFF\t#TYPE\t#PATH\t#ATTR\t#OPTION\t#MODULE\t#NOBACKUP\t#VERSIONCHECK\t#UDATE\t#UTIME\t#SIZE\r\n";
  std::uint32_t number = 0;
  for (const PatchRow& row : rows) {
    // Leaving a row out before ++number keeps the numbers without gaps. Only the single letter
    // counts; "YES" does not leave a row out.
    if (row.no_backup.size() == 1 && (row.no_backup[0] == 'Y' || row.no_backup[0] == 'y')) continue;
    const std::string fields[] = {std::to_string(++number),
                                  std::string(1, row.operation),
                                  std::string(1, row.kind),
                                  row.path,
                                  row.attributes,
                                  row.attribute_flag ? "A" : "",
                                  row.module,
                                  row.no_backup,
                                  row.version_check,
                                  row.date,
                                  row.time,
                                  std::to_string(row.size)};
    for (std::size_t i = 0; i < std::size(fields); ++i) content += (i == 0 ? "" : "\t") + fields[i];
    content += "\r\n";
  }
  winenv::File file =
      winenv::open_file(path, winenv::generic_write, winenv::share_read, winenv::disposition::create_always);
  if (!file) return 2;
  std::size_t written = 0;
  if (!winenv::write_file(file, content.data(), content.size(), written) || !winenv::flush_file_buffers(file)) {
    // Saved first, since closing and deleting can change the last error. The file is closed before
    // the delete because it was opened without delete sharing.
    const std::uint32_t error = winenv::last_error();
    file.close();
    winenv::delete_file(path);
    winenv::set_last_error(error);
    return 2;
  }
  return 0;
}

std::string data_file_name(std::uint32_t number) {
  char name[16];
  // The remainder keeps the name at eight characters, so 7 and 10007 share "File0007".
  std::snprintf(name, sizeof name, "File%04u", number % 10000);
  return name;
}

std::uint32_t attribute_bits(std::string_view letters) {
  std::uint32_t bits = 0;
  // Looks at four letters at most: "xxxxA" gives 0. Lower-case letters give no bit.
  for (const char letter : letters.substr(0, 4)) {
    switch (letter) {
      case 'A':
        bits |= winenv::attribute_archive;
        break;
      case 'H':
        bits |= winenv::attribute_hidden;
        break;
      case 'R':
        bits |= winenv::attribute_readonly;
        break;
      case 'S':
        bits |= winenv::attribute_system;
        break;
      default:
        break;
    }
  }
  return bits;
}

std::string attribute_letters(std::uint32_t bits) {
  std::string letters;
  if ((bits & winenv::attribute_archive) != 0) letters += 'A';
  if ((bits & winenv::attribute_hidden) != 0) letters += 'H';
  if ((bits & winenv::attribute_readonly) != 0) letters += 'R';
  if ((bits & winenv::attribute_system) != 0) letters += 'S';
  return letters;
}

}  // namespace rvputil
