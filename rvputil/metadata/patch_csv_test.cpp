/*
 * Runs the PATCH.CSV reader and writer on files in a temporary machine. A table of small files
 * fixes which variants read and which are refused; further tests look at single fields, the line
 * length limit and a denied open, which is tried from a child process. The backup test compares
 * the bytes written and then reads them back with the reader.
 */
#include "patch_csv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "child_role.h"
#include "temp_machine.h"

namespace rvputil {
namespace {

using winenv::testing::read_host_file;
using winenv::testing::TempMachine;
using winenv::testing::write_host_file;

// The column line as the writer produces it, used both as input and as expected output. It names
// 12 columns, so a row needs 11 tabs to reach #SIZE.
const std::string columns =
    "#NUM\t#DIFF\t#TYPE\t#PATH\t#ATTR\t#OPTION\t#MODULE\t#NOBACKUP\t#VERSIONCHECK\t#UDATE\t#UTIME\t#SIZE\r\n";

// "number operation kind path" of each row, joined by "; ".
std::string summary(const std::vector<PatchRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    out += (out.empty() ? "" : "; ") + std::to_string(row.number) + " " + row.operation + row.kind + " " + row.path;
  }
  return out;
}

// Reads a PATCH.CSV in another process; the exit status is the negated result.
WINENV_CHILD_ROLE(read_patch_csv) {
  std::vector<PatchRow> rows;
  std::int32_t entry = 0;
  // An exit status cannot carry a negative number, so -24 comes back as 24. The file used with
  // this role has no rows, so success gives 0.
  return -read_patch_csv(argument, "", rows, entry);
}

struct read_case {
  const char* what;
  std::string content;
  const char* module;
  int result;
  const char* rows;
  std::int32_t entry = -1;  // -1: not checked
};

TEST(PatchCsvTest, VariantsReadAsTheFormatSays) {
  const std::string long_field(261, 'x');
  // Single bytes matter here: the first 0xFF ends its row and the second adds a blank line, and
  // the NUL case passes its length of 10 because a string built from the literal alone would stop
  // at the NUL.
  const read_case cases[] = {
      {"usual order, delete rows first in reverse",
       ";;;\r\n; made by hand\r\n#ENTRY\t5\r\n" + columns +
           "1\tM\tF\ta.cfg\tA\t\t\t\t\t\t\t1\r\n2\tD\tF\told1\tA\t\t\t\t\t\t\t0\r\n"
           "3\tA\tD\tnewdir\t\t\t\t\t\t\t\t0\r\n4\tD\tD\told2\t\t\t\t\t\t\t\t0\r\n5\tA\tF\tb.dll\t\t\t\t\t\t\t\t9\r\n",
       "", 5, "4 DD old2; 2 DF old1; 1 MF a.cfg; 3 AD newdir; 5 AF b.dll", 5},
      {"column line before #ENTRY", columns + "#ENTRY\t2\n1\tM\tF\ta\t\t\t\t\t\t\t\t0\n", "", 1, "1 MF a", 2},
      {"other column order, optional columns missing", "#ENTRY\t1\n#PATH\t#NUM\t#TYPE\t#DIFF\nx\\y\t0x1F\tF\tA\n", "",
       1, "31 AF x\\y", 1},
      {"rows before the second header and after a third are ignored",
       "#ENTRY\t3\n9\tA\tF\tearly\n" + columns + "1\tA\tF\tkept\n#ENTRY\t3\n2\tA\tF\tlate\n", "", 1, "1 AF kept", 3},
      {"last row without a line end is kept", "#ENTRY\t2\n" + columns + "1\tA\tF\ta\n2\tA\tF\tlast", "", 2,
       "1 AF a; 2 AF last", 2},
      {"other modules are dropped, comparison is exact",
       "#ENTRY\t3\n" + columns + "1\tA\tF\tm\t\t\tdocs\n2\tA\tF\tM\t\t\tDOCS\n3\tA\tF\tmain\n", "docs", 1, "1 AF m"},
      {"comments, blank and CR-only lines, 0xFF as line end",
       "#ENTRY\t1\r\n\r\n\r\r\n;x\tbad\n" + columns + "1\tA\tF\ta\xFF\xFF", "", 1, "1 AF a"},
      {"#OPTION AI accepted", "#ENTRY\t1\n#NUM\t#DIFF\t#TYPE\t#OPTION\n1\tA\tF\tAI\n", "", 1, "1 AF "},
      {"#OPTION IA invalid", "#ENTRY\t1\n#NUM\t#DIFF\t#TYPE\t#OPTION\n1\tA\tF\tIA\n", "", csv_invalid, ""},
      {"bad #DIFF", "#ENTRY\t1\n" + columns + "1\tX\tF\ta\n", "", csv_invalid, ""},
      {"empty #TYPE", "#ENTRY\t1\n" + columns + "1\tA\t\ta\n", "", csv_invalid, ""},
      {"unknown header token", "#ENTRY\t1\n#NUM\t#COLOUR\n", "", csv_invalid, ""},
      {"header token over 260 characters", "#ENTRY\t1\n#" + long_field + "\n", "", csv_token_too_long, ""},
      {"field over 260 characters", "#ENTRY\t1\n" + columns + "1\tA\tF\t" + long_field + "\n", "", csv_invalid, ""},
      {"#ATTR wider than it holds", "#ENTRY\t1\n" + columns + "1\tA\tF\ta\tAHRSAHRS\n", "", csv_invalid, ""},
      {"NUL byte in a row", "#ENTRY\t1\n" + columns + std::string("1\tA\tF\ta\0b\n", 10), "", csv_invalid, ""},
      {"empty file", "", "", csv_invalid, ""},
      {"no column line (cut short)", ";;;\r\n#ENTRY\t4\r\n", "", csv_invalid, ""},
      {"no header lines at all", "1\tA\tF\ta\n", "", csv_invalid, ""},
  };
  for (const read_case& c : cases) {
    // A new machine for each case, so no PATCH.CSV is left from the one before.
    TempMachine machine;
    write_host_file(machine.host("PATCH.CSV"), c.content);
    // Starts with one row, so the error cases also show that the vector is emptied.
    std::vector<PatchRow> rows{PatchRow{}};
    std::int32_t entry = -1;
    EXPECT_EQ(read_patch_csv(machine.win("PATCH.CSV"), c.module, rows, entry), c.result) << c.what;
    EXPECT_EQ(summary(rows), c.rows) << c.what;
    if (c.entry >= 0) {
      EXPECT_EQ(entry, c.entry) << c.what;
    }
  }
}

TEST(PatchCsvTest, FieldsAreTypedAndNumbersReadAsTheCLibraryReadsThem) {
  TempMachine machine;
  // The first row has blanks before -1 and a size too large for 32 bits; the second has octal and
  // negative hexadecimal numbers, extra letters after the operation and the kind, and a thirteenth
  // field that no column names.
  write_host_file(machine.host("PATCH.CSV"),
                  "#ENTRY\t 012\n" + columns +
                      "  -1\tM\tF\tconf\\a.cfg\tAR\tA\tm\ty\tE\t2007/05/24\t10:20:30\t99999999999\n"
                      "010\tAD\tDX\td\t\tI\tm\t\t\t\t\t-0x10\textra\n");
  std::vector<PatchRow> rows;
  std::int32_t entry = 0;
  ASSERT_EQ(read_patch_csv(machine.win("PATCH.CSV"), "m", rows, entry), 2);
  EXPECT_EQ(entry, 10);
  const PatchRow& a = rows[0];
  EXPECT_EQ(a.number, 0xFFFFFFFFu);
  EXPECT_EQ(a.attributes, "AR");
  EXPECT_TRUE(a.attribute_flag);
  EXPECT_FALSE(a.conditional_flag);
  EXPECT_EQ(a.no_backup, "y");
  EXPECT_EQ(a.version_check, "E");
  EXPECT_EQ(a.date, "2007/05/24");
  EXPECT_EQ(a.time, "10:20:30");
  EXPECT_EQ(a.size, 2147483647);
  const PatchRow& b = rows[1];
  EXPECT_EQ(b.number, 8u);
  EXPECT_EQ(b.operation, 'A');
  EXPECT_EQ(b.kind, 'D');
  EXPECT_TRUE(b.conditional_flag);
  EXPECT_FALSE(b.attribute_flag);
  EXPECT_EQ(b.size, -16);
}

TEST(PatchCsvTest, LinesLongerThanTheReadChunkAndMissingFiles) {
  TempMachine machine;
  const std::string header = "#ENTRY\t1\n" + columns;
  // A row line of 2047 bytes and its LF fill one chunk exactly; one byte more does not fit.
  std::string fits = "1\tA\tF\ta\t\t\t\t\t\t\t\t0";
  while (fits.size() + 100 < 2046) fits += "\t" + std::string(99, 'x');  // extra fields, ignored
  // Pads to 2046 bytes and adds the CR, which counts towards the limit. The padding lengthens the
  // last extra field from 99 to at most 199 characters, still under the 260 that read_row allows.
  fits += std::string(2046 - fits.size(), 'x') + "\r";
  ASSERT_EQ(fits.size(), 2047u);
  struct row {
    std::string content;
    int result;
  };
  // The first row ends after 2047 bytes, the second has one byte more, and the third runs into the
  // limit long before the file ends.
  for (const row& r : {row{header + fits + "\n", 1}, row{header + fits + "0\n", csv_line_too_long},
                       row{header + std::string(10000, 'z'), csv_line_too_long}}) {
    write_host_file(machine.host("PATCH.CSV"), r.content);
    std::vector<PatchRow> rows;
    std::int32_t entry = 0;
    EXPECT_EQ(read_patch_csv(machine.win("PATCH.CSV"), "", rows, entry), r.result);
  }
  std::vector<PatchRow> rows;
  std::int32_t entry = 0;
  EXPECT_EQ(read_patch_csv(machine.win("absent.csv"), "", rows, entry), csv_not_found);
  EXPECT_EQ(read_patch_csv(machine.win("no\\such\\PATCH.CSV"), "", rows, entry), csv_not_found);
  // Which error a folder gives is left open; only the sign is checked.
  EXPECT_LT(read_patch_csv(machine.win(""), "", rows, entry), 0);  // a folder where the file should be
}

TEST(PatchCsvTest, AFileOfAnotherOwnerIsAccessDenied) {
  TempMachine machine;
  // The smallest valid file: both header lines and no rows, so a successful read returns 0.
  write_host_file(machine.host("PATCH.CSV"), "#ENTRY\t0\n#NUM\n");
  // Other users may enter the folders, so a refusal has to come from the file's own mode, 0600.
  ASSERT_EQ(::chmod(machine.top().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(machine.work().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(machine.host("PATCH.CSV").c_str(), 0600), 0);
  EXPECT_EQ(winenv::testing::run_role("read_patch_csv", machine.win("PATCH.CSV"), true), -csv_access_denied);
  EXPECT_EQ(winenv::testing::run_role("read_patch_csv", machine.win("PATCH.CSV")), 0);
}

TEST(PatchCsvTest, ABackupLeavesOutNoBackupRowsAndNumbersTheRest) {
  TempMachine machine;
  std::vector<PatchRow> rows(5);
  const char* paths[] = {"a", "b", "c", "d", "e"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Numbers from 100 up would show in the output if they were copied; 1 to 4 are expected.
    rows[i].number = 100 + static_cast<std::uint32_t>(i);
    rows[i].operation = i == 0 ? 'D' : 'M';
    rows[i].kind = 'F';
    rows[i].path = paths[i];
  }
  // Row "b" is left out, yet #ENTRY still says 5.
  rows[1].no_backup = "y";
  rows[2].attributes = "AR";
  rows[2].attribute_flag = true;
  rows[2].conditional_flag = true;
  rows[2].module = "docs";
  rows[2].version_check = "S";
  // Date and time are plain text to the writer: neither this order nor the one-digit second is
  // altered.
  rows[2].date = "24/05/2007";
  rows[2].time = "10:20:5";
  rows[2].size = -3;
  ASSERT_EQ(write_patch_csv(machine.win("PATCH.CSV"), rows), 0);
  const std::string semicolons(61, ';');
  const std::string text = read_host_file(machine.host("PATCH.CSV"));
  const auto entry_line = text.find("#ENTRY");
  ASSERT_NE(entry_line, std::string::npos);
  EXPECT_EQ(text.substr(0, 63), semicolons + "\r\n");
  // The wording of the middle comment line is not fixed by the test.
  EXPECT_EQ(text[63], ';');
  EXPECT_EQ(text.substr(entry_line - 63, 63), semicolons + "\r\n");
  EXPECT_EQ(text.substr(entry_line), "#ENTRY\t5\r\n" + columns +
                                         "1\tD\tF\ta\t\t\t\t\t\t\t\t0\r\n"
                                         "2\tM\tF\tc\tAR\tA\tdocs\t\tS\t24/05/2007\t10:20:5\t-3\r\n"
                                         "3\tM\tF\td\t\t\t\t\t\t\t\t0\r\n"
                                         "4\tM\tF\te\t\t\t\t\t\t\t\t0\r\n");
  // What is written reads back.
  std::vector<PatchRow> back;
  std::int32_t entry = 0;
  // Only row "c" belongs to docs, while the entry number is that of the whole file.
  EXPECT_EQ(read_patch_csv(machine.win("PATCH.CSV"), "docs", back, entry), 1);
  EXPECT_EQ(entry, 5);
  EXPECT_EQ(write_patch_csv(machine.win("missing\\PATCH.CSV"), rows), 2);
}

TEST(PatchCsvTest, DataFileNamesAndAttributeLetters) {
  EXPECT_EQ(data_file_name(7), "File0007");
  EXPECT_EQ(data_file_name(12345), "File2345");
  EXPECT_EQ(data_file_name(0xFFFFFFFFu), "File7295");
  // S, R, H and A add up as 0x4 + 0x1 + 0x2 + 0x20.
  EXPECT_EQ(attribute_bits("SRHA"), 0x27u);
  EXPECT_EQ(attribute_bits("xxxxA"), 0u);
  EXPECT_EQ(attribute_letters(0x27 | 0x10 | 0x80), "AHRS");
  EXPECT_EQ(attribute_letters(attribute_bits("RA")), "AR");
}

}  // namespace
}  // namespace rvputil
