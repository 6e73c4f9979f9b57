/*
 * Checks line splitting, the precedence of user.conf over init.conf, and the fallbacks for log
 * settings, along with message severities and thread ids. The loading tests put real files into a
 * temporary machine folder and address it by its Windows path. The splitting and log-setting tests
 * pass text straight to setMap.
 */
#include "properties.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "command_log.h"
#include "temp_machine.h"
#include "winenv/path.h"

namespace nuvix {
namespace {

using winenv::testing::TempMachine;

TEST(PropertiesTest, LinesSplitIntoKeysAndValues) {
  std::vector<property_entry> table;
  // The empty line gives an entry with an empty key and value, and blanks after a value stay in
  // it, as "k=v  " shows.
  ASSERT_EQ(
      setMap("a=b\na b\r\n  a = b\na==b\nnuvixwebsv.Logger.size 2097152\n# nuvixwebsv.Logger.size=1\n\nk=v  \nbare\n",
             table),
      0);
  const std::vector<std::pair<std::string, std::string>> expected = {{"a", "b"},
                                                                     {"a", "b"},
                                                                     {"a", "b"},
                                                                     {"a", "b"},
                                                                     {"nuvixwebsv.Logger.size", "2097152"},
                                                                     {"#", "nuvixwebsv.Logger.size=1"},
                                                                     {"", ""},
                                                                     {"k", "v  "},
                                                                     {"bare", ""}};
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table[i].key, expected[i].first) << i;
    EXPECT_EQ(table[i].value, expected[i].second) << i;
  }
  std::string many;
  for (int i = 0; i < 300; ++i) many += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // setMap clears the table first, so the nine entries from above do not count. Of key0 to key299
  // the first 255 remain, ending with key254.
  setMap(many, table);
  EXPECT_EQ(table.size(), 255u);
  EXPECT_EQ(table.back().key, "key254");
}

TEST(PropertiesTest, UserSettingsComeFirstAndMissingFilesAreEmpty) {
  TempMachine machine;
  const std::string home = winenv::to_windows_path(machine.work());
  auto none = nuvixProperties(home, "CommonCmd");
  ASSERT_TRUE(none);
  EXPECT_FALSE(lookup_property(*none, "a"));

  winenv::testing::write_host_file(machine.host("conf/init.conf"), "a=init\nb=init\nc=1\n");
  winenv::testing::write_host_file(machine.host("conf/user.conf"), "a=user\na=second\n");
  auto both = nuvixProperties(home, "CommonCmd");
  ASSERT_TRUE(both);
  EXPECT_EQ(lookup_property(*both, "a"), "user");
  EXPECT_EQ(lookup_property(*both, "b"), "init");
  EXPECT_FALSE(lookup_property(*both, "A"));

  std::filesystem::remove(machine.host("conf/user.conf"));
  // A folder in the place of user.conf counts as an absent file, so "a" now comes from init.conf.
  std::filesystem::create_directories(machine.host("conf/user.conf"));
  auto folder = nuvixProperties(home, "CommonCmd");
  ASSERT_TRUE(folder);
  EXPECT_EQ(lookup_property(*folder, "a"), "init");
}

TEST(PropertiesTest, AFifoIsAnUnreadableFileNotAWait) {
  TempMachine machine;
  std::filesystem::create_directories(machine.host("conf"));
  // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here. The
  // load has to fail instead of hanging.
  ASSERT_EQ(::mkfifo(machine.host("conf/user.conf").c_str(), 0600), 0);
  EXPECT_FALSE(nuvixProperties(winenv::to_windows_path(machine.work()), "CommonCmd"));
}

TEST(PropertiesTest, LogSettingsFallBackWhenOutOfRange) {
  struct row {
    std::string text;
    log_settings expected;
  };
  // Each setting falls back by itself: a size of 1000 and a count of 0 or 17 are refused, 16 is
  // accepted. Level -1 is kept but 1001 becomes 10, and blanks after a number do no harm.
  const row rows[] = {
      {"", {10, 1048576, 4}},
      {"nuvixwebsv.Logger.size=1000\nnuvixwebsv.Logger.number=0\n", {10, 1048576, 4}},
      {"nuvixwebsv.Logger.number=17\nnuvixwebsv.Logger.logtraceLevel=-1\n", {-1, 1048576, 4}},
      {"nuvixwebsv.Logger.size=2097152  \nnuvixwebsv.Logger.number=16\nnuvixwebsv.Logger.logtraceLevel=1001\n",
       {10, 2097152, 16}},
  };
  for (const auto& r : rows) {
    properties loaded;
    setMap(r.text, loaded.init.entries);
    const log_settings read = read_log_settings(loaded);
    EXPECT_EQ(read.trace_level, r.expected.trace_level) << r.text;
    EXPECT_EQ(read.file_size, r.expected.file_size) << r.text;
    EXPECT_EQ(read.file_count, r.expected.file_count) << r.text;
  }
}

TEST(CommandLogTest, SeverityAndThreadIdFormatting) {
  EXPECT_EQ(syslog_severity("ZVCS06922-E"), 3);
  EXPECT_EQ(syslog_severity("ZVCS06920-W"), 4);
  EXPECT_EQ(syslog_severity("ZVCS00001-I"), 6);
  // 6699 is 0x1A2B, padded with zeros to eight upper-case digits.
  EXPECT_EQ(format_thread_id(6699), "00001A2B");
}

}  // namespace
}  // namespace nuvix
