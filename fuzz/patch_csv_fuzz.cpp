// rvputil's PATCH.CSV: any bytes read to a documented result; the rows read
// are the requested module's, delete rows first, every field within its
// width and free of the bytes that end fields and lines; and what is read,
// written as a backup, reads back to the same rows (renumbered 1, 2, ...,
// the delete rows once more reversed, the conditional flag not kept).
//
// Input: the file, optionally followed by a line "====" and the module name.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "patch_csv.h"

namespace {

constexpr const char* file = "C:\\PATCH.CSV";
constexpr const char* backup = "C:\\BACKUP.CSV";

bool documented(int result) {
  switch (result) {
    case rvputil::csv_not_found:
    case rvputil::csv_access_denied:
    case rvputil::csv_open_failed:
    case rvputil::csv_read_failed:
    case rvputil::csv_out_of_memory:
    case rvputil::csv_line_too_long:
    case rvputil::csv_token_too_long:
    case rvputil::csv_invalid:
      return true;
    default:
      return result >= 0;
  }
}

bool clean(const std::string& text, std::size_t width) {
  return text.size() <= width && std::none_of(text.begin(), text.end(), [](char c) {
           return c == '\t' || c == '\n' || c == '\r' || c == '\0' || static_cast<unsigned char>(c) == 0xFF;
         });
}

void check_row(const rvputil::PatchRow& row, const std::string& module) {
  fuzz::require(row.operation == '\0' || std::string_view("ADM").find(row.operation) != std::string_view::npos,
                "#DIFF is A, D or M");
  fuzz::require(row.kind == '\0' || row.kind == 'D' || row.kind == 'F', "#TYPE is D or F");
  fuzz::require(row.module == module, "a row belongs to the module asked for");
  fuzz::require(clean(row.path, rvputil::csv_field_max) && clean(row.module, rvputil::csv_field_max),
                "path and module fit 260 characters");
  fuzz::require(clean(row.attributes, 7) && clean(row.no_backup, 7) && clean(row.version_check, 7),
                "#ATTR, #NOBACKUP and #VERSIONCHECK fit 7 characters");
  fuzz::require(clean(row.date, 10) && clean(row.time, 8), "#UDATE and #UTIME fit their widths");
}

bool left_out(const rvputil::PatchRow& row) {
  return row.no_backup.size() == 1 && (row.no_backup[0] == 'Y' || row.no_backup[0] == 'y');
}

bool same_row(const rvputil::PatchRow& a, const rvputil::PatchRow& b) {
  return a.operation == b.operation && a.kind == b.kind && a.path == b.path && a.attributes == b.attributes &&
         a.attribute_flag == b.attribute_flag && a.module == b.module && a.no_backup == b.no_backup &&
         a.version_check == b.version_check && a.date == b.date && a.time == b.time && a.size == b.size;
}

void check_round_trip(const std::vector<rvputil::PatchRow>& rows, const std::string& module) {
  fuzz::require(rvputil::write_patch_csv(backup, rows) == 0, "the backup is written");
  std::vector<rvputil::PatchRow> again;
  std::int32_t entry = -1;
  const int result = rvputil::read_patch_csv(backup, module, again, entry);
  // Rows of a file without a #DIFF or #TYPE column have no operation or
  // kind; a backup of them is invalid, as the file they came from would be
  // for the engine.
  const bool complete =
      std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.operation != '\0' && row.kind != '\0'; });
  std::vector<rvputil::PatchRow> kept;
  for (const auto& row : rows) {
    if (!left_out(row)) kept.push_back(row);
  }
  if (!complete && !kept.empty()) {
    fuzz::require(result == rvputil::csv_invalid, "a backup of rows without operation or kind reads as invalid");
    return;
  }
  fuzz::require(result == static_cast<int>(kept.size()), "every backed-up row reads back");
  fuzz::require(entry == static_cast<std::int32_t>(rows.size()), "#ENTRY counts every row handed in");
  // The written file holds the kept rows in list order, numbered from 1;
  // reading puts its delete rows first, in reverse order.
  std::vector<std::pair<std::uint32_t, rvputil::PatchRow>> expected;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    kept[i].conditional_flag = false;
    if (kept[i].operation == 'D') expected.insert(expected.begin(), {static_cast<std::uint32_t>(i + 1), kept[i]});
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].operation != 'D') expected.emplace_back(static_cast<std::uint32_t>(i + 1), kept[i]);
  }
  for (std::size_t i = 0; i < again.size(); ++i) {
    fuzz::require(again[i].number == expected[i].first, "written rows are numbered in list order");
    fuzz::require(same_row(again[i], expected[i].second), "a written row reads back the same");
    fuzz::require(!again[i].conditional_flag, "the conditional flag is not written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::text_of(data, size), "\n====\n");
  fuzz::write_host_file(fuzz::machine() + "/drive_c/PATCH.CSV", parts[0]);
  const std::string module = parts.size() > 1 ? std::string(parts[1]) : std::string();

  std::vector<rvputil::PatchRow> rows;
  std::int32_t entry = 0;
  const int result = rvputil::read_patch_csv(file, module, rows, entry);
  fuzz::require(documented(result), "the result is a row count or a documented code");
  if (result < 0) {
    fuzz::require(rows.empty(), "a failed read returns no rows");
    return 0;
  }
  fuzz::require(static_cast<std::size_t>(result) == rows.size(), "the result counts the rows");
  for (const auto& row : rows) check_row(row, module);
  const auto first_other = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.operation != 'D'; });
  fuzz::require(std::none_of(first_other, rows.end(), [](const auto& row) { return row.operation == 'D'; }),
                "delete rows come first");
  check_round_trip(rows, module);
  return 0;
}
