// The pieces of nuvixmergelog in process: time ranges, date formats and
// time stamp recognition, configuration lines, records, path patterns.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "configuration.h"
#include "date_format.h"
#include "memory_budget.h"
#include "merge.h"
#include "options.h"
#include "path_pattern.h"
#include "temp_machine.h"
#include "winenv/path.h"

namespace mergelog {
namespace {

// A fixed day, so that bounds given as a time alone fall on 2026/12/16 whenever the tests run.
const winenv::local_time today{2026, 12, 16, 8, 30, 0, 0};

// A bound without a date takes today's. A missing start becomes 1970/01/02 00:00:00.000 and a
// missing end 2037/12/31 23:59:59.999. A given end covers its whole second, hence the .999, so
// 12:00:00-12:00:00 is a range of one second and not an empty one.
TEST(TimeRangeTest, EveryFormAndItsErrors) {
  struct row {
    const char* text;
    range_outcome outcome;
    const char* start;
    const char* end;
  };
  // A value error has the right shape but a value out of bounds, such as hour 24, month 13, a day
  // before 1970/01/02 or an end before its start. A form error has the wrong shape, be it only a
  // trailing blank or a one-digit hour. 2010/02/31 is accepted: the day is not held against the
  // length of its month.
  const row rows[] = {
      {"10:00:00", range_outcome::ok, "2026/12/16\t10:00:00.000", "2037/12/31\t23:59:59.999"},
      {"-10:00:00", range_outcome::ok, "1970/01/02\t00:00:00.000", "2026/12/16\t10:00:00.999"},
      {"12:00:00-12:00:00", range_outcome::ok, "2026/12/16\t12:00:00.000", "2026/12/16\t12:00:00.999"},
      {"2010/01/01/10:00:00", range_outcome::ok, "2010/01/01\t10:00:00.000", "2037/12/31\t23:59:59.999"},
      {"-2010/01/01/10:00:00", range_outcome::ok, "1970/01/02\t00:00:00.000", "2010/01/01\t10:00:00.999"},
      {"2010/01/01/10:00:00-12:00:00", range_outcome::ok, "2010/01/01\t10:00:00.000", "2026/12/16\t12:00:00.999"},
      {"01:00:00-2030/01/01/10:00:00", range_outcome::ok, "2026/12/16\t01:00:00.000", "2030/01/01\t10:00:00.999"},
      {"2010/01/01/10:00:00-2011/02/03/04:05:06", range_outcome::ok, "2010/01/01\t10:00:00.000",
       "2011/02/03\t04:05:06.999"},
      {"2010/02/31/00:00:00", range_outcome::ok, "2010/02/31\t00:00:00.000", "2037/12/31\t23:59:59.999"},
      {"1970/01/01/12:00:00", range_outcome::value_error, "", ""},
      {"2038/01/01/00:00:00", range_outcome::value_error, "", ""},
      {"12:00:00-11:00:00", range_outcome::value_error, "", ""},
      {"24:00:00", range_outcome::value_error, "", ""},
      {"2010/13/01/00:00:00", range_outcome::value_error, "", ""},
      {"1:00:00", range_outcome::form_error, "", ""},
      {"10:00:00 ", range_outcome::form_error, "", ""},
      {"10-00-00", range_outcome::form_error, "", ""},
      {"2010/01/01 10:00:00", range_outcome::form_error, "", ""},
      {"", range_outcome::form_error, "", ""},
  };
  for (const auto& r : rows) {
    time_range range;
    EXPECT_EQ(parse_time_range(r.text, today, range), r.outcome) << r.text;
    // The bounds are compared for accepted texts only; what a refused text leaves in the range is
    // not laid down here.
    if (r.outcome == range_outcome::ok) {
      EXPECT_EQ(range.start, r.start) << r.text;
      EXPECT_EQ(range.end, r.end) << r.text;
    }
  }
}

TEST(DateFormatTest, PatternsFollowTheRules) {
  for (const char* good : {"YYYY/MM/DD hh:mm:ss", "DD/MMM/YYYY:hh:mm:ss", "MM/DD/YY hh:mm:ss AP", "YYYYMMDD hhmmss",
                           "MMM\\sDD hh:mm:ss", "XXXX MMM DD\\thh:mm:ss"}) {
    EXPECT_TRUE(valid_pattern(good)) << good;
  }
  // Among the breaches are a missing ss, an ss given twice, '-', which is not one of the literals,
  // and a single Y or D, which is no element.
  for (const char* bad : {"YYYY/MM/DD hh:mm", "YYYY/MM/DD hh:mm:ss.sss", "yyyy/MM/DD hh:mm:ss", "YYYY-MM-DD hh:mm:ss",
                          "MM MM DD hh:mm:ss", "YYYY/MM/DD hh:mm:ss\\x", "Y/MM/DD hh:mm:ss", "YYYY/MM/D hh:mm:ss"}) {
    EXPECT_FALSE(valid_pattern(bad)) << bad;
  }
}

// A pattern without a year is stored with one appended: DF3 brings its own 2009, while DF2 takes
// the 2010 passed to the loader.
TEST(DateFormatTest, TheDateFormatFileStoresPatternsAndYears) {
  winenv::testing::TempMachine machine;
  winenv::testing::write_host_file(machine.host("df.conf"),
                                   "DF1=\"YYYY/MM/DD hh:mm:ss\"\n"
                                   "DF2=\"MMM DD hh:mm:ss\"\n"
                                   "DF3=\"MMM DD hh:mm:ss\",YYYY=2009\n"
                                   "DF4=\"MMM DD hh:mm:ss\" x\n"
                                   "DF5 = \"YYYY/MM/DD hh:mm:ss\"\n"
                                   "# comment\n"
                                   "DF1=\"MMM DD hh:mm:ss\"\n"
                                   "BAD=\"YYYY-MM-DD hh:mm:ss\"\n"
                                   "DF6=\"MMM DD hh:mm:ss\",YYYY=20x9\n");
  const auto table = load_date_formats(machine.win("df.conf"), 2010);
  // The table keeps file order and both DF1 entries, so a later definition does not replace an
  // earlier one at loading. DF5 is dropped for the blanks around its '=', BAD for its pattern and
  // DF6 for a year that is no number.
  const date_format_table expected = {{"DF1", "YYYY/MM/DD hh:mm:ss"},
                                      {"DF2", "MMM DD hh:mm:ss2010"},
                                      {"DF3", "MMM DD hh:mm:ss2009"},
                                      {"DF4", "MMM DD hh:mm:ss"},
                                      {"DF1", "MMM DD hh:mm:ss2010"}};
  EXPECT_EQ(table, expected);
}

// Field numbers and byte offsets both count from 0 here: P1 skips the field INFO, and B5 skips the
// five bytes of "INFO " to reach the same time stamp.
TEST(RecogniseTest, TimeStampsByFormatAndPosition) {
  struct row {
    const char* line;
    char delimiter;
    const char* format;
    position where;
    const char* stamp;
  };
  // Milliseconds after '.' or ',' are taken although no format names them, and are 000 when
  // absent. The position only says where the time stamp starts: in the row with tabs it runs on
  // across the delimiter. Leading blanks do not count as a field for P0. The line "short" is five
  // bytes long, so B5 points at its end and nothing is left to match.
  const row rows[] = {
      {"2010/05/06 07:08:09 Start", ' ', "YYYY/MM/DD hh:mm:ss", {'P', 0}, "2010/05/06\t07:08:09.000"},
      {"INFO 2010/05/06 07:08:09 text", ' ', "YYYY/MM/DD hh:mm:ss", {'P', 1}, "2010/05/06\t07:08:09.000"},
      {"INFO 2010/05/06 07:08:09 text", ' ', "YYYY/MM/DD hh:mm:ss", {'B', 5}, "2010/05/06\t07:08:09.000"},
      {"INFO 2010/05/06 07:08:09 text", ' ', "YYYY/MM/DD hh:mm:ss", {'P', 0}, ""},
      {"Jan 02 10:00:00.123 started", ' ', "MMM DD hh:mm:ss2009", {'P', 0}, "2009/01/02\t10:00:00.123"},
      {"2010/05/06 07:08:09,456 x", ' ', "YYYY/MM/DD hh:mm:ss", {'P', 0}, "2010/05/06\t07:08:09.456"},
      {"1970/01/01 00:00:01 epoch", ' ', "YYYY/MM/DD hh:mm:ss", {'P', 0}, ""},
      {"2010/13/06 07:08:09 month", ' ', "YYYY/MM/DD hh:mm:ss", {'P', 0}, ""},
      {"a\t2010/05/06\t07:08:09 tab", '\t', "YYYY/MM/DD\\thh:mm:ss", {'P', 1}, "2010/05/06\t07:08:09.000"},
      {"2010/05/06 \t 07:08:09", ' ', "YYYY/MM/DD\\shh:mm:ss", {'P', 0}, "2010/05/06\t07:08:09.000"},
      {"16/Dec/2026:08:07:09 +0000", ' ', "DD/MMM/YYYY:hh:mm:ss", {'P', 0}, "2026/12/16\t08:07:09.000"},
      {"12/16/26 08:07:09 PM", ' ', "MM/DD/YY hh:mm:ss AP", {'P', 0}, "2026/12/16\t08:07:09.000"},
      {"12/16/26 08:07:09 XM", ' ', "MM/DD/YY hh:mm:ss AP", {'P', 0}, ""},
      {"  2010/05/06 07:08:09", ' ', "YYYY/MM/DD hh:mm:ss", {'P', 0}, "2010/05/06\t07:08:09.000"},
      {"short", ' ', "YYYY/MM/DD hh:mm:ss", {'B', 5}, ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(find_time_stamp(r.line, r.delimiter, r.format, r.where, 2026), r.stamp) << r.line;
  }
}

// The calls share one state and depend on their order: each expectation builds on the lines before
// it.
TEST(RecogniseTest, ContinuationLinesSequencesAndTheRange) {
  const time_range range{"2010/05/06\t07:00:00.000", "2010/05/06\t08:00:00.999"};
  file_state state;
  // Shows a record as time#sequence, or "-" for no record; substr(11) drops the ten characters of
  // the date and the tab.
  const auto next = [&](const char* line) {
    const std::string stamp = recognise(line, ' ', "YYYY/MM/DD hh:mm:ss", {'P', 0}, 2026, state, range);
    return stamp.empty() ? std::string("-") : stamp.substr(11) + "#" + std::to_string(state.sequence);
  };
  EXPECT_EQ(next("before any time stamp"), "-");
  EXPECT_EQ(next("2010/05/06 07:00:00 first"), "07:00:00.000#1");
  EXPECT_EQ(next("  continued"), "07:00:00.000#2");
  // A time stamp equal to the one before counts on as a continuation line does, which keeps
  // records of the same moment in file order.
  EXPECT_EQ(next("2010/05/06 07:00:00 same stamp"), "07:00:00.000#3");
  EXPECT_EQ(next("2010/05/06 07:30:00 later"), "07:30:00.000#1");
  // Only the record just before is compared, so a time stamp that comes back after another one
  // starts again at 1.
  EXPECT_EQ(next("2010/05/06 07:00:00 not adjacent"), "07:00:00.000#1");
  EXPECT_EQ(next("2010/05/06 08:00:00 end bound"), "08:00:00.000#1");
  EXPECT_EQ(next("2010/05/06 08:00:01 after"), "-");
  EXPECT_EQ(next("  continues outside"), "-");
  // Lines outside the range still move the state: 08:00:01 set the sequence to 1 and its
  // continuation raised it to 2, though neither gave a record. Without this, the continuation
  // would have been taken for part of the 08:00:00 record.
  EXPECT_EQ(state.sequence, 2);
}

TEST(MergeRecordTest, FieldsControlCharactersAndCuts) {
  // The order is padded to four digits, and the tab and the 0x7f in the text become '?', so that a
  // tab in a line cannot pass for a field separator.
  EXPECT_EQ(merge_record("2010/05/06\t07:08:09.000", 500, "app.log", 1, "2010/05/06 07:08:09 Start\tx\x7f"),
            "2010/05/06\t07:08:09.000\t0500\tapp.log\t0001\t2010/05/06 07:08:09 Start?x?");
  // Four digits are a minimum: 12345 is kept whole. An empty line still leaves the tab before its
  // text.
  EXPECT_EQ(merge_record("2010/05/06\t07:08:09.000", 0, "a", 12345, ""), "2010/05/06\t07:08:09.000\t0000\ta\t12345\t");
  EXPECT_EQ(merge_record("2010/05/06\t07:08:09.000", 1, "a", 1, std::string(9000, 'x')).size(), 8190u);
  const std::string huge(9000, 'n');
  const std::string cut = merge_record("2010/05/06\t07:08:09.000", 1, huge, 1, "text");
  // Time stamp, order and their two tabs take 23 + 1 + 4 + 1 = 29 characters. With 8155 of the
  // name, a tab and the sequence, the record comes to 8189, and nothing of the text remains.
  EXPECT_EQ(cut, "2010/05/06\t07:08:09.000\t0001\t" + std::string(8155, 'n') + "\t0001");
  // Every byte value, at every place within a group of eight, among plain
  // text: only 1 to 31 and 127 become '?'.
  for (std::size_t shift = 0; shift < 8; ++shift) {
    // Each tested byte follows seven plain ones, so it keeps the same place in its group of eight;
    // the leading shift moves that place through all eight. The line stays near 2050 bytes, well
    // below the length at which records are cut.
    std::string line(shift, 'a');
    std::string expected = line;
    for (int c = 0; c < 256; ++c) {
      line += std::string(7, 'b') + static_cast<char>(c);
      expected += std::string(7, 'b') + ((c >= 1 && c <= 31) || c == 127 ? '?' : static_cast<char>(c));
    }
    const std::string record = merge_record("2010/05/06\t07:08:09.000", 1, "a", 1, line);
    // Only the tail is compared, as the fields before the text are the same for every shift.
    EXPECT_EQ(record.substr(record.size() - expected.size()), expected) << shift;
  }
}

// Names and values are taken as written, blanks included, so "LOGDIR " is a variable of its own;
// only backslashes turn into '/'. Values with '*' or '%', lines without '=' and empty names are
// dropped.
TEST(ConfigurationTest, VariablesAndSubstitution) {
  winenv::testing::TempMachine machine;
  winenv::testing::write_host_file(machine.host("env.conf"),
                                   "LOGDIR=C:\\logs\\app\nLOGDIR = x\nA=1\nA=2\nW=a*b\nP=50%\nbad line\n=empty\n");
  const auto table = load_variables(machine.win("env.conf"));
  const variable_table expected = {{"LOGDIR", "C:/logs/app"}, {"LOGDIR ", " x"}, {"A", "1"}, {"A", "2"}};
  EXPECT_EQ(table, expected);
  // Both definitions of A are in the table, and the later one wins at substitution.
  EXPECT_EQ(substitute_variables("%A%/x", table), "2/x");
  EXPECT_EQ(substitute_variables("%UNDEFINED%/app*.log", table), "/app*.log");
  // "%%" is a reference with an empty name and vanishes like an undefined variable, whereas a '%'
  // that is never closed makes the whole substitution fail.
  EXPECT_EQ(substitute_variables("a%%b", table), "ab");
  EXPECT_FALSE(substitute_variables("%LOGDIR", table));
  EXPECT_EQ(substitute_variables("plain", table), "plain");
}

TEST(ConfigurationTest, MergeTargetLines) {
  const date_format_table formats = {{"DF1", "YYYY/MM/DD hh:mm:ss"}, {"SYS", "MMM DD hh:mm:ss2026"}};
  const variable_table variables = {{"D", "C:/logs"}};
  const auto line = [&](const std::string& text) { return parse_merge_target_line(text, formats, variables); };
  // Four commas make the five fields, and each empty one after the path takes its default; the
  // default format is the one named DF1.
  const auto defaults = line("x.log,,,,");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->delimiter, ' ');
  EXPECT_EQ(defaults->stored_format, "YYYY/MM/DD hh:mm:ss");
  EXPECT_EQ(defaults->where.kind, 'P');
  EXPECT_EQ(defaults->where.number, 1);
  EXPECT_EQ(defaults->order, 500);
  // The doubled backslash puts the two characters \t in the line, which the parser turns into a
  // tab. An order of 7x counts as 7.
  const auto full = line("\"%D%/a*.log\",\\t,SYS,B12,7x");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pattern, "C:/logs/a*.log");
  EXPECT_EQ(full->delimiter, '\t');
  EXPECT_EQ(full->where.kind, 'B');
  EXPECT_EQ(full->where.number, 12);
  EXPECT_EQ(full->order, 7);
  // A comma separates the fields, so as a delimiter it has to be written \c.
  EXPECT_EQ(line("x,\\c,,,")->delimiter, ',');
  EXPECT_EQ(line("x,;,,,")->delimiter, ';');
  // B without a number means offset 0, unlike an empty field, which means P1.
  EXPECT_EQ(line("x,,,B,")->where.number, 0);
  // Refused are a wrong number of commas, an empty path, an unknown escape or format name, numbers
  // out of range (P11, B256, 1000), a lower-case p, an unclosed variable, and a tab, backslash or
  // semicolon in the path.
  for (const char* bad : {"x,,,", "x,,,,,", "x\t,,,,", ",,,,", "x,\\x,,,", "x,,NOPE,,", "x,,,P11,", "x,,,B256,",
                          "x,,,p1,", "x,,,,1000", "x,,,PPPPP,", "%D,,,,", "a\\b,,,,", "a;b,,,,"}) {
    EXPECT_FALSE(line(bad)) << bad;
  }
}

TEST(PathPatternTest, WildcardsInAnyComponentCaseSensitive) {
  winenv::testing::TempMachine machine;
  // Only app1.log and app2.log are to match: APP1.log differs in case, app10.log has one character
  // too many for '?', and top.log lies outside the directories that '*' stands for.
  for (const char* file : {"logs/a/app1.log", "logs/b/app2.log", "logs/a/APP1.log", "logs/a/app10.log", "top.log"}) {
    winenv::testing::write_host_file(machine.host(file), "x");
  }
  const std::string root = winenv::to_windows_path(machine.work());
  std::string pattern = root + "/logs/*/app?.log";
  // Patterns and results use '/', so backslashes in the root are turned before use.
  for (char& c : pattern) c = c == '\\' ? '/' : c;
  auto found = expand_path_pattern(pattern);
  // Sorted because the test does not rely on the order in which directories are read.
  std::sort(found.begin(), found.end());
  std::string base = root;
  for (char& c : base) c = c == '\\' ? '/' : c;
  EXPECT_EQ(found, (std::vector<std::string>{base + "/logs/a/app1.log", base + "/logs/b/app2.log"}));
  // A doubled slash is folded into one in the result.
  EXPECT_EQ(expand_path_pattern(base + "//logs/a/app1.log"), (std::vector<std::string>{base + "/logs/a/app1.log"}));
  EXPECT_TRUE(expand_path_pattern(base + "/logs/a/none.log").empty());
  EXPECT_TRUE(name_matches("*", ""));
  // '*' takes "xx" and '?' takes 'y'; in "axxbc" below no character is left for '?' between b and
  // c.
  EXPECT_TRUE(name_matches("a*b?c", "axxbyc"));
  EXPECT_FALSE(name_matches("a*b?c", "axxbc"));
}

// The large rows need a std::size_t of 64 bits. 16777215T is 2^64 - 2^40, the largest whole number
// of T that fits; one more would shift out to zero if it were not refused.
TEST(MemoryBudgetTest, SizesAndWhatIsNoSize) {
  const struct {
    const char* text;
    std::optional<std::size_t> bytes;
  } rows[] = {
      {"65536", 65536},
      {"4K", 4096},
      {"4k", 4096},
      {"64M", 64u << 20},
      {"1G", std::size_t{1} << 30},
      {"512G", std::size_t{512} << 30},
      {"1T", std::size_t{1} << 40},
      {"18446744073709551615", std::size_t{18446744073709551615u}},
      {"16777215T", std::size_t{16777215} << 40},
      {"16777216T", std::nullopt},  // 2^64: beyond any size
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"0", std::nullopt},
      {"0K", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"1X", std::nullopt},
      {"1KB", std::nullopt},
      {"1 G", std::nullopt},
      {" 1G", std::nullopt},
      {"1.5G", std::nullopt},
  };
  // The text is added to the message because all rows share this one check.
  for (const auto& row : rows) EXPECT_EQ(parse_memory_size(row.text), row.bytes) << row.text;
}

}  // namespace
}  // namespace mergelog
