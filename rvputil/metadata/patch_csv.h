// PATCH.CSV: the rows that restore one component, and the backup PATCH.CSV
// written before a restore changes anything.
//
// The file: comment lines starting with ';', two header lines starting with
// '#' (in either order: "#ENTRY<TAB>n" and the column line naming the
// columns by TAB), then one TAB-separated row per line in the order of the
// column line. Lines end in CR LF or LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rvputil {

struct PatchRow {
  std::uint32_t number = 0;       // #NUM: names the data file FileNNNN
  char operation = '\0';          // #DIFF: 'A' add, 'M' modify, 'D' delete
  char kind = '\0';               // #TYPE: 'F' file, 'D' directory
  std::string path;               // #PATH: relative to the module's installation directory
  std::string attributes;         // #ATTR: letters A, H, R, S (first four looked at)
  bool attribute_flag = false;    // #OPTION "A" or "AI"
  bool conditional_flag = false;  // #OPTION "I" or "AI"
  std::string module;             // #MODULE: empty for the main module
  std::string no_backup;          // #NOBACKUP: "Y" (any case) leaves the row out of a backup
  std::string version_check;      // #VERSIONCHECK: "E", "S" or empty
  std::string date;               // #UDATE
  std::string time;               // #UTIME
  std::int32_t size = 0;          // #SIZE
};

// Results of read_patch_csv below 0.
enum patch_csv_error : int {
  csv_not_found = -11,
  csv_access_denied = -24,  // opening or reading
  csv_open_failed = -16,
  csv_read_failed = -15,
  csv_out_of_memory = -40,
  csv_line_too_long = -41,   // no line end within 2048 bytes
  csv_token_too_long = -18,  // a header token of more than 260 characters
  csv_invalid = -20,
};

// Widths of the text fields; a longer field makes the file invalid.
inline constexpr std::size_t csv_field_max = 260;
inline constexpr std::size_t csv_chunk_size = 2048;

// Reads the rows of one module (exact match of #MODULE). Delete rows come
// first, in reverse file order, then the other rows in file order. Returns
// the number of rows, with entry_number set to the file's #ENTRY number, or a
// patch_csv_error. The file is invalid (csv_invalid) when a header token is
// not a column name, a #DIFF, #TYPE or #OPTION value is not one of the
// letters allowed, a field is wider than its column holds, a line holds a
// NUL byte, or the two header lines are not both there. Rows before the
// second header line and after a third one are ignored; a last row without
// a line end is read.
int read_patch_csv(std::string_view path, std::string_view module, std::vector<PatchRow>& rows,
                   std::int32_t& entry_number);

// Writes a backup PATCH.CSV of the rows, leaving out those whose no-backup
// field is "Y" (any case) and numbering the others 1, 2, ... in list order;
// #ENTRY counts every row handed in. Returns 0, or 2 when the file cannot be
// created or written (no partial file is left).
int write_patch_csv(std::string_view path, const std::vector<PatchRow>& rows);

// "File" and the last four decimal digits of the number: 7 -> "File0007",
// 12345 -> "File2345".
std::string data_file_name(std::uint32_t number);

// #ATTR letters and file attribute bits (archive 0x20, hidden 0x2,
// read-only 0x1, system 0x4; other bits and letters are dropped).
std::uint32_t attribute_bits(std::string_view letters);
std::string attribute_letters(std::uint32_t bits);

}  // namespace rvputil
