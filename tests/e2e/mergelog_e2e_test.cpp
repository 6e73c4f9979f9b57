// nuvixmergelog as an operator runs it: the command line and time ranges,
// configuration files, the merge of real-looking logs of several formats,
// its log file, and an oracle check of the sort against `LC_ALL=C sort`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "sandbox.h"

namespace {

using harness::run_result;
using harness::Sandbox;

const std::string usage =
    "usage: nuvixmergelog [/logconfs FileNames] [/dateconf FileName] /file FileName\r\n"
    "        [/timerange Range] [/envconf FileName] [/logdir DirectoryName]\r\n"
    "\r\n"
    "        Range: {[YYYY/MM/DD/]hh:mm:ss[-[YYYY/MM/DD/]hh:mm:ss] |\r\n"
    "                -[YYYY/MM/DD/]hh:mm:ss}\r\n";
const std::string invalid = "ZVCS15130-E An option is invalid.\r\n" + usage;
const std::string ended = "ZVCS15131-I The nuvixmergelog command ended successfully.\n";
const std::string failed = "ZVCS15138-E Execution of the nuvixmergelog command failed.\n";

// The local date `days` from now as YYYY/MM/DD.
std::string local_date(int days) {
  const std::time_t when = std::time(nullptr) + days * 86400;
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y/%m/%d", &parts);
  return text;
}

class MergeTest : public ::testing::Test {
 protected:
  std::string z(const std::string& host) const { return "Z:" + host; }
  std::string work(const std::string& name) const { return sandbox.work() + "/" + name; }
  void write(const std::string& name, const std::string& text) const { sandbox.write_file(work(name), text); }
  run_result merge(std::vector<std::string> arguments, harness::run_options options = {}) {
    return sandbox.run("storage/bin/nuvixmergelog", arguments, options);
  }
  // A date format file and a merge-target file for the logs in logs/.
  void standard_configuration() {
    write("df.conf",
          "DF1=\"YYYY/MM/DD hh:mm:ss\"\n"
          "SYSLOG=\"MMM\\sDD hh:mm:ss\",YYYY=2025\n"
          "ACCESS=\"DD/MMM/YYYY:hh:mm:ss\"\n"
          "JAVA=\"YYYYXMMXDD hh:mm:ss\"\n");
    write("env.conf", "LOGS=" + z(work("logs")) + "\n");
    write("targets.conf",
          "# app logs first among equals\n"
          "%LOGS%/app*.log,,DF1,P0,100\n"
          "%LOGS%/syslog,,SYSLOG,P0,200\n"
          "%LOGS%/access.log,[,ACCESS,P1,300\n"
          "%LOGS%/java.log,,JAVA,P0,400\n"
          "%LOGS%/app1.log,,DF1,P0,900\n");
  }
  std::vector<std::string> standard_arguments() const {
    return {"/logconfs", z(work("targets.conf")), "/dateconf", z(work("df.conf")),
            "/envconf",  z(work("env.conf")),     "/file",     z(work("out.txt"))};
  }
  Sandbox sandbox;
};

TEST_F(MergeTest, InvalidCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/file"},
      {"-file", "out"},
      {"/FILE", "out"},
      {"/file", "/out"},
      {"/logconfs", "/file", "out"},
      {"/dateconf", "a", "/envconf", "b"},
      {"/file", "out", "/timerange", "1:00:00"},
      {"/file", "out", "/bogus", "x"},
      {"/file", "out", "extra"},
  };
  for (const auto& arguments : cases) {
    const auto result = merge(arguments);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, invalid) << (arguments.empty() ? "(none)" : arguments[0]);
    EXPECT_EQ(result.out, "");
  }
  for (const char* range : {"1970/01/01/12:00:00", "2038/01/01/00:00:00", "12:00:00-11:00:00"}) {
    const auto result = merge({"/file", "out", "/timerange", range});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "ZVCS15146-E The specified time range is invalid.\r\n" + invalid) << range;
  }
}

TEST_F(MergeTest, AnEmptyOptionValueIsAValue) {
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } rows[] = {
      {{"/file", ""},
       "ZVCS15143-E The date format configuration file ./base/sample/tools/mergelog/conf/dateformat.conf "
       "was not found.\r\n"},
      {{"/file", "out", "/dateconf", ""}, "ZVCS15143-E The date format configuration file  was not found.\r\n"},
      {{"/logconfs", "", "/file", "out", "/dateconf", ""},
       "ZVCS15143-E The date format configuration file  was not found.\r\n"},
      {{"/file", "out", "/envconf", "", "/dateconf", "none"},
       "ZVCS15143-E The date format configuration file none was not found.\r\n"},
      // An empty range is a range of the wrong form.
      {{"/file", "out", "/timerange", ""}, invalid},
  };
  for (const auto& row : rows) {
    const auto result = merge(row.arguments);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, row.err) << row.arguments[1] << row.arguments.size();
  }
}

TEST_F(MergeTest, AValidCommandLineGoesOnToTheConfiguration) {
  // A drive path with '/' separators is a valid /file; the default date
  // format file is relative to the working folder and missing here.
  const auto result = merge({"/file", "C:/out.txt", "/dateconf", "first.conf", "/dateconf", "second.conf"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, "ZVCS15143-E The date format configuration file second.conf was not found.\r\n");
  EXPECT_EQ(result.out, failed);
}

TEST_F(MergeTest, LogsOfSeveralFormatsMergeInTimeOrder) {
  standard_configuration();
  write("logs/app1.log",
        "preamble without a time stamp\n"
        "2025/05/06 07:08:09 app1 start\r\n"
        "  stack line one\n"
        "\tstack line two\n"
        "2025/05/06 07:08:09 app1 same second\n"
        "----------< End of Data >----------\n"
        "   \n"
        "1970/01/01 00:00:00 epoch continues\n"
        "2025/13/06 07:08:09 month 13 continues\n"
        "2025/05/06 07:08:11.250 app1 later");
  write("logs/app2.log", "2025/05/06 07:08:09 app2 same stamp\n");
  write("logs/syslog", "May 06 07:08:10 host kernel: tick\n");
  write("logs/access.log", "127.0.0.1 - - [06/May/2025:07:08:10 +0000] \"GET / HTTP/1.1\" 200 5\n");
  write("logs/java.log",
        "2025-05-06 07:08:10,042 INFO Main - started\n2025-05-06 07:09:00,000 INFO Main - out of range\n");
  auto arguments = standard_arguments();
  arguments.insert(arguments.end(), {"/timerange", "2025/05/06/07:08:09-2025/05/06/07:08:59"});
  const auto result = merge(arguments);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, ended);
  const std::string t9 = "2025/05/06\t07:08:09.000\t";
  EXPECT_EQ(harness::read_file(work("out.txt")),
            t9 + "0100\tapp1.log\t0001\t2025/05/06 07:08:09 app1 start\r\n" + t9 +
                "0100\tapp1.log\t0002\t  stack line one\r\n" + t9 + "0100\tapp1.log\t0003\t?stack line two\r\n" + t9 +
                "0100\tapp1.log\t0004\t2025/05/06 07:08:09 app1 same second\r\n" + t9 +
                "0100\tapp1.log\t0005\t1970/01/01 00:00:00 epoch continues\r\n" + t9 +
                "0100\tapp1.log\t0006\t2025/13/06 07:08:09 month 13 continues\r\n" + t9 +
                "0100\tapp2.log\t0001\t2025/05/06 07:08:09 app2 same stamp\r\n" + t9 +
                "0900\tapp1.log\t0001\t2025/05/06 07:08:09 app1 start\r\n" + t9 +
                "0900\tapp1.log\t0002\t  stack line one\r\n" + t9 + "0900\tapp1.log\t0003\t?stack line two\r\n" + t9 +
                "0900\tapp1.log\t0004\t2025/05/06 07:08:09 app1 same second\r\n" + t9 +
                "0900\tapp1.log\t0005\t1970/01/01 00:00:00 epoch continues\r\n" + t9 +
                "0900\tapp1.log\t0006\t2025/13/06 07:08:09 month 13 continues\r\n" +
                "2025/05/06\t07:08:10.000\t0200\tsyslog\t0001\tMay 06 07:08:10 host kernel: tick\r\n" +
                "2025/05/06\t07:08:10.000\t0300\taccess.log\t0001\t127.0.0.1 - - [06/May/2025:07:08:10 +0000] \"GET / "
                "HTTP/1.1\" 200 5\r\n" +
                "2025/05/06\t07:08:10.042\t0400\tjava.log\t0001\t2025-05-06 07:08:10,042 INFO Main - started\r\n" +
                "2025/05/06\t07:08:11.250\t0100\tapp1.log\t0001\t2025/05/06 07:08:11.250 app1 later\r\n" +
                "2025/05/06\t07:08:11.250\t0900\tapp1.log\t0001\t2025/05/06 07:08:11.250 app1 later\r\n");
  EXPECT_FALSE(std::filesystem::exists(work("out.txt_temp")));
}

TEST_F(MergeTest, TodaysRangesAndTheDefaultWeek) {
  standard_configuration();
  const std::string today = local_date(0);
  const std::string yesterday = local_date(-1);
  write("logs/app.log", local_date(-8) + " 12:00:00 too old\n" + yesterday + " 12:00:00 yesterday\n" + today +
                            " 00:00:01 early today\n" + today + " 23:59:59 late today\n");
  auto arguments = standard_arguments();
  EXPECT_EQ(merge(arguments).status, 0);
  const std::string week = harness::read_file(work("out.txt"));
  EXPECT_EQ(week.find("too old"), std::string::npos);
  EXPECT_NE(week.find("yesterday"), std::string::npos);
  EXPECT_NE(week.find("early today"), std::string::npos);

  arguments.insert(arguments.end(), {"/timerange", "-00:00:01"});
  EXPECT_EQ(merge(arguments).status, 0);
  const std::string until = harness::read_file(work("out.txt"));
  EXPECT_NE(until.find("too old"), std::string::npos);
  EXPECT_NE(until.find("early today"), std::string::npos);  // the end bound is inclusive to .999
  EXPECT_EQ(until.find("late today"), std::string::npos);
  arguments.back() = "12:00:00";
  EXPECT_EQ(merge(arguments).status, 0);
  const std::string from_noon = harness::read_file(work("out.txt"));
  EXPECT_EQ(from_noon.find("early today"), std::string::npos);
  EXPECT_NE(from_noon.find("late today"), std::string::npos);
}

TEST_F(MergeTest, NothingToMergeIsAWarningNotAFailure) {
  standard_configuration();
  write("logs/app.log", "no time stamps at all\n");
  auto arguments = standard_arguments();
  arguments.insert(arguments.end(), {"/logdir", z(sandbox.work())});
  write("nuvixmergelog.log", "an old log\n");
  const auto result = merge(arguments);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "ZVCS15153-W No log records to be merged were found.\r\n");
  EXPECT_FALSE(std::filesystem::exists(work("out.txt")));
  const std::string log = harness::read_file(work("nuvixmergelog.log"));
  EXPECT_EQ(log.find("an old log"), std::string::npos);
  EXPECT_NE(log.find("ZVCS15153-W No log records to be merged were found.\r\n"), std::string::npos);
  EXPECT_NE(log.find("ZVCS15131-I"), std::string::npos);
}

TEST_F(MergeTest, BadConfigurationLinesAreReportedInTheLog) {
  standard_configuration();
  write("logs/app.log", "2025/05/06 07:08:09 x\n");
  write("targets.conf", "%LOGS%/app.log,,DF1,P0,100\n%LOGS%/app.log,,,\n%LOGS%/none.log,,,,\n%LOGS,,,,\n");
  write("df.conf", "DF1=\"YYYY/MM/DD hh:mm:ss\"\nBAD=\"YYYY-MM-DD hh:mm:ss\"\n");
  write("env.conf", "LOGS=" + z(work("logs")) + "\nW=a*b\n");
  auto arguments = standard_arguments();
  arguments.insert(arguments.end(), {"/logdir", z(sandbox.work()), "/timerange", "2025/01/01/00:00:00"});
  EXPECT_EQ(merge(arguments).status, 0);
  const std::string log = harness::read_file(work("nuvixmergelog.log"));
  EXPECT_NE(
      log.find("ZVCS15132-W The format of the specified date format configuration file is invalid. (line number: 2)"),
      std::string::npos);
  EXPECT_NE(
      log.find("ZVCS15140-W The format of the specified variable configuration file is invalid. (line number: 2)"),
      std::string::npos);
  for (const char* line : {"2", "3", "4"}) {
    EXPECT_NE(log.find("ZVCS15133-W The format of the specified merge-target configuration file is invalid. (line "
                       "number: " +
                       std::string(line) + ")"),
              std::string::npos)
        << line;
  }
}

TEST_F(MergeTest, AMissingConfigurationPatternFailsAndAnUnwritableLogIsReportedOnce) {
  standard_configuration();
  auto arguments = standard_arguments();
  arguments[1] = z(work("conf\\*none.conf"));
  arguments.insert(arguments.end(), {"/logdir", z(work("no/such/folder"))});
  const auto result = merge(arguments);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, "ZVCS15134-W The specified merge-target file " + z(work("conf/*none.conf")) +
                            " was not found.\r\n"
                            "ZVCS15144-W An attempt to write to the log file nuvixmergelog.log has failed.\n");
  EXPECT_EQ(result.out, failed);
}

// Names a run of nuvixmergelog may leave in the work folder: the inputs and
// what the test made.
std::vector<std::string> leftovers(const std::string& folder, const std::vector<std::string>& expected) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
  }
  return found;
}

TEST_F(MergeTest, LeftoverAndPlantedWorkFilesAreNeverMerged) {
  standard_configuration();
  write("logs/app.log", "2025/05/06 07:08:09 real record\n");
  write("secret", "2025/05/06 07:08:09 secret text of another account\r\n");
  const std::string record = "2025/05/06\t07:08:09.000\t0100\tapp.log\t0001\t2025/05/06 07:08:09 real record\r\n";
  auto arguments = standard_arguments();
  arguments.insert(arguments.end(), {"/timerange", "2025/01/01/00:00:00"});
  const struct {
    const char* what;
    std::function<void()> plant;
  } rows[] = {
      {"left by a killed run", [&] { write("out.txt_temp", "2025/05/06\t07:08:09.000\t0000\tstale\t0001\tx\r\n"); }},
      {"a link to another file", [&] { std::filesystem::create_symlink(work("secret"), work("out.txt_temp")); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(work("gone"), work("out.txt_temp")); }},
  };
  for (const auto& row : rows) {
    std::filesystem::remove(work("out.txt_temp"));
    row.plant();
    const auto result = merge(arguments);
    ASSERT_EQ(result.status, 0) << row.what << result.err;
    EXPECT_EQ(harness::read_file(work("out.txt")), record) << row.what;
    EXPECT_EQ(harness::read_file(work("secret")), "2025/05/06 07:08:09 secret text of another account\r\n");
    EXPECT_FALSE(std::filesystem::exists(work("gone"))) << row.what;
    EXPECT_EQ(
        leftovers(sandbox.work(), {"df.conf", "env.conf", "targets.conf", "logs", "secret", "out.txt", "out.txt_temp"}),
        std::vector<std::string>{})
        << row.what;
  }
}

TEST_F(MergeTest, AFailedRunRemovesItsWorkFile) {
  standard_configuration();
  write("logs/app.log", "2025/05/06 07:08:09 real record\n");
  auto arguments = standard_arguments();
  arguments.insert(arguments.begin() + 2, z(work("none*.conf")));
  arguments.insert(arguments.end(), {"/timerange", "2025/01/01/00:00:00"});
  const auto result = merge(arguments);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, failed);
  EXPECT_EQ(leftovers(sandbox.work(), {"df.conf", "env.conf", "targets.conf", "logs"}), std::vector<std::string>{});
}

TEST_F(MergeTest, TheOutputIsTheWorkFileSortedAsLcAllCSortSortsIt) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> second(0, 59);
  std::uniform_int_distribution<int> minute(0, 59);
  std::uniform_int_distribution<int> continuation(0, 3);
  std::string targets;
  for (int f = 0; f < 12; ++f) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
      char stamp[64];
      const bool syslog_style = f % 3 == 0;
      std::snprintf(stamp, sizeof stamp, syslog_style ? "May 06 10:%02d:%02d" : "2025/05/06 10:%02d:%02d", i * 60 / 400,
                    second(random) / 10 * 10);
      text += std::string(stamp) + " file " + std::to_string(f) + " event " + std::to_string(i) + "\n";
      for (int c = continuation(random); c > 0; --c) text += "\tcontinued " + std::to_string(c) + "\n";
    }
    write("logs/gen" + std::to_string(f) + ".log", text);
    targets += "%LOGS%/gen" + std::to_string(f) + ".log,," + (f % 3 == 0 ? "SYSLOG" : "DF1") + ",P0," +
               std::to_string(f % 4 * 100) + "\n";
  }
  standard_configuration();
  write("targets.conf", targets);
  auto arguments = standard_arguments();
  arguments.insert(arguments.end(), {"/timerange", "2025/05/06/10:05:00-2025/05/06/10:50:00"});
  harness::run_options options;
  options.environment = {"NUVIXMERGELOG_KEEP_WORK_FILE=1", "NUVIXMERGELOG_SORT_MEMORY=65536"};
  const auto result = merge(arguments, options);
  ASSERT_EQ(result.status, 0) << result.err;
  harness::run_options c_locale;
  c_locale.environment = {"LC_ALL=C"};
  const auto reference =
      harness::run_program("/usr/bin/sort", {"-o", work("reference.txt"), work("out.txt_temp.kept")}, c_locale);
  ASSERT_EQ(reference.status, 0);
  const std::string output = harness::read_file(work("out.txt"));
  EXPECT_GT(output.size(), 100000u);
  EXPECT_EQ(output, harness::read_file(work("reference.txt")));
}

// The merge of generated logs against `LC_ALL=C sort` of its records, over
// the paths a run can take: files read while the output is written or at
// once, runs in memory or in the work file, records out of order, and the
// memory budget at its edges.
class MergeOracleTest : public MergeTest {
 protected:
  struct log {
    std::string name;  // under logs/
    std::string text;
  };
  void check(const char* what, const std::vector<log>& logs, const std::string& budget,
             const std::string& extra_targets = "") {
    std::filesystem::remove_all(work("logs"));
    std::string targets;
    for (const auto& l : logs) {
      write("logs/" + l.name, l.text);
      targets += z(work("logs/" + l.name)) + ",,DF1,P0," + std::to_string(l.name.size() % 3 * 100) + "\n";
    }
    write("df.conf", "DF1=\"YYYY/MM/DD hh:mm:ss\"\n");
    write("targets.conf", targets + extra_targets);
    harness::run_options options;
    options.environment = {"NUVIXMERGELOG_KEEP_WORK_FILE=1", "NUVIXMERGELOG_MEMORY=" + budget};
    const std::vector<std::string> arguments = {
        "/logconfs", z(work("targets.conf")), "/dateconf",  z(work("df.conf")),
        "/file",     z(work("out.txt")),      "/timerange", "2025/01/01/00:00:00"};
    const auto result = merge(arguments, options);
    ASSERT_EQ(result.status, 0) << what << result.err;
    harness::run_options c_locale;
    c_locale.environment = {"LC_ALL=C"};
    const auto reference =
        harness::run_program("/usr/bin/sort", {"-o", work("reference.txt"), work("out.txt_temp.kept")}, c_locale);
    ASSERT_EQ(reference.status, 0);
    const std::string output = harness::read_file(work("out.txt"));
    EXPECT_EQ(output.size(), std::filesystem::file_size(work("reference.txt"))) << what;
    EXPECT_TRUE(output == harness::read_file(work("reference.txt"))) << what;
    EXPECT_EQ(
        leftovers(sandbox.work(), {"df.conf", "targets.conf", "logs", "out.txt", "out.txt_temp.kept", "reference.txt"}),
        std::vector<std::string>{})
        << what;
    // The same logs compressed under their own names give the same output.
    compress(logs);
    const auto compressed = merge(arguments, options);
    ASSERT_EQ(compressed.status, 0) << what << " compressed: " << compressed.err;
    EXPECT_EQ(compressed.err, "") << what;
    EXPECT_TRUE(harness::read_file(work("out.txt")) == output) << what << " compressed";
  }
  // Each log compressed in place by gzip, xz or zstd in turn, as rotation
  // leaves them, but under its own name.
  void compress(const std::vector<log>& logs) const {
    static const std::pair<const char*, const char*> tools[] = {
        {"gzip -n -f", ".gz"}, {"xz -f", ".xz"}, {"zstd -q -f --rm", ".zst"}};
    for (std::size_t i = 0; i < logs.size(); ++i) {
      const auto& [command, ending] = tools[i % 3];
      const std::string path = work("logs/" + logs[i].name);
      ASSERT_EQ(std::system((std::string(command) + " '" + path + "'").c_str()), 0) << command;
      std::filesystem::rename(path + ending, path);
    }
  }
  // Lines of one log: `count` records from 10:00:00 on, `step` milliseconds
  // apart on average, one in `late_every` moved back by up to `jitter`
  // milliseconds; some records carry continuation lines.
  std::string lines(int count, int step, int jitter, std::size_t text_length = 40, unsigned late_every = 1) {
    std::string text;
    long long at = 10LL * 3600 * 1000;
    for (int i = 0; i < count; ++i) {
      at += static_cast<long long>(random() % static_cast<unsigned>(2 * step + 1));
      const bool late = jitter > 0 && random() % late_every == 0;
      const long long when = at - (late ? static_cast<long long>(random() % static_cast<unsigned>(jitter)) : 0);
      char stamp[40];
      std::snprintf(stamp, sizeof stamp, "2025/05/06 %02lld:%02lld:%02lld.%03lld ", when / 3600000 % 24,
                    when / 60000 % 60, when / 1000 % 60, when % 1000);
      text += stamp + std::string(text_length, static_cast<char>('a' + i % 26)) + "\n";
      if (random() % 8 == 0) text += "\tcontinued " + std::to_string(i) + "\n";
    }
    return text;
  }
  std::mt19937 random{13};
};

TEST_F(MergeOracleTest, FilesInOrderOutOfOrderAndAtTheBudgetsEdges) {
  // Large files, read while the output is written, a few lines late.
  check("late lines in streamed files",
        {{"a.log", lines(20000, 20, 2000, 40, 50)},
         {"bb.log", lines(20000, 20, 0)},
         {"ccc.log", lines(20000, 20, 50, 40, 20)}},
        "4M");
  // With room to look ahead, lines a little late come out in order; a few
  // much later ones are merged in afterwards.
  check("late lines within a window", {{"a.log", lines(20000, 20, 3000, 40, 10)}, {"bb.log", lines(20000, 20, 0)}},
        "64M");
  check("late lines beyond a window",
        {{"a.log", lines(20000, 20, 3000, 40, 10)}, {"bb.log", lines(20000, 20, 600000, 40, 500)}}, "64M");
  // So many lines late that they cannot be held: the files are read again at
  // once, into runs in the work file.
  check("streamed files in no order", {{"a.log", lines(20000, 1, 3600000)}, {"bb.log", lines(20000, 1, 3600000)}},
        "4M");
  // Large enough to be read while the output is written even compressed,
  // with a budget that holds the decoders of all three formats.
  check("large files of every format",
        {{"a.log", lines(60000, 20, 2000, 40, 50)},
         {"bb.log", lines(60000, 20, 0)},
         {"ccc.log", lines(60000, 20, 50, 40, 20)}},
        "256M");
  // One huge file with the smallest budget, and files beyond the streams.
  check("one huge file", {{"huge.log", lines(100000, 5, 0)}}, "256K");
  check("more large files than streams",
        {{"a.log", lines(3000, 50, 0)},
         {"b.log", lines(3000, 50, 100)},
         {"c.log", lines(3000, 50, 0)},
         {"d.log", lines(3000, 50, 0)}},
        "256K");
  // Lines longer than a record, with buffers of two records.
  check("records of the longest size", {{"long.log", lines(300, 1000, 0, 9000)}, {"l2.log", lines(300, 1000, 0, 8150)}},
        "256K");
}

TEST_F(MergeOracleTest, ManySmallFilesAndTiesAcrossFiles) {
  std::vector<log> small;
  for (int i = 0; i < 300; ++i) small.push_back({"s" + std::to_string(i) + ".log", lines(20, 100000, 0)});
  // Hundreds of runs in the work file, merged in rounds.
  check("many small files", small, "256K");
  // Equal time stamps everywhere: order number, file name (the same name in
  // two folders), sequence numbers past 9999 (which sort before 9999) and
  // the line text decide; one file named by two lines.
  std::string same;
  for (int i = 0; i < 12000; ++i) same += "2025/05/06 10:00:00 same second " + std::to_string(i % 7) + "\n";
  check("ties", {{"x/app.log", same}, {"y/app.log", same}, {"App.log", same}, {"z/app.log", same.substr(0, 5000)}},
        "256K", z(work("logs/x/app.log")) + ",,DF1,P0,0\n");
  check("ties in memory", {{"x/app.log", same.substr(0, 20000)}, {"y/app.log", same.substr(0, 30000)}}, "64M",
        z(work("logs/x/app.log")) + ",,DF1,P0,0\n");
}

// Lines of a log from 10:00:00 on, one a second, each `width` characters
// of text long.
std::string timed_lines(const std::string& name, int count, std::size_t width = 40) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2025/05/06 %02d:%02d:%02d ", 10 + i / 3600, i / 60 % 60, i % 60);
    text += stamp + name + " " + std::string(width, static_cast<char>('a' + i % 26)) + "\n";
  }
  return text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Rotated logs as logrotate leaves them, gzip-compressed beside the plain
// current one, one of them cut short and one damaged: what precedes the
// damage is merged, and the run says which file stopped where, on the
// console and in the log, whether the file was read at once or while the
// output was written.
TEST_F(MergeTest, ADamagedOrCutShortCompressedLogIsMergedUpToTheDamageAndReported) {
  const auto gzip = [&](const std::string& name, const std::string& text) {
    write("logs/" + name, text);
    ASSERT_EQ(std::system(("gzip -n -f '" + work("logs/" + name) + "'").c_str()), 0);
    std::filesystem::rename(work("logs/" + name + ".gz"), work("logs/" + name));
  };
  std::string large;  // read while the output is written
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    large += "2025/05/06 09:" + std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50) + " large " +
             std::to_string(random()) + "\n";
  }
  write("logs/access.log", "2025/05/06 12:00:00 current\n");
  gzip("access.log.2.gz", "2025/05/06 10:00:00 rotated two\n2025/05/06 10:00:01 rotated two later\n");
  gzip("access.log.3.gz", "2025/05/06 11:00:00 first of three\n");
  const std::string first_member = harness::read_file(work("logs/access.log.3.gz"));
  gzip("access.log.3.gz", "2025/05/06 11:00:01 lost of three\n");
  gzip("access.log.4.gz", large);
  // Two members, the second cut after its header.
  const std::string three = first_member + harness::read_file(work("logs/access.log.3.gz")).substr(0, 10);
  write("logs/access.log.3.gz", three);
  std::string four = harness::read_file(work("logs/access.log.4.gz"));
  four.resize(four.size() - 8);  // the check and the size
  write("logs/access.log.4.gz", four);
  write("df.conf", "DF1=\"YYYY/MM/DD hh:mm:ss\"\n");
  write("targets.conf", z(work("logs/access.log*")) + ",,DF1,P0,500\n");
  harness::run_options options;
  options.environment = {"NUVIXMERGELOG_MEMORY=64M"};
  const auto result = merge({"/logconfs", z(work("targets.conf")), "/dateconf", z(work("df.conf")), "/file",
                             z(work("out.txt")), "/timerange", "2025/01/01/00:00:00", "/logdir", z(work(""))},
                            options);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, ended);
  const std::string output = harness::read_file(work("out.txt"));
  EXPECT_NE(output.find("\taccess.log\t0001\t2025/05/06 12:00:00 current\r\n"), std::string::npos);
  EXPECT_NE(output.find("\taccess.log.2.gz\t0001\t2025/05/06 10:00:01 rotated two later\r\n"), std::string::npos);
  EXPECT_NE(output.find("\taccess.log.3.gz\t0001\t2025/05/06 11:00:00 first of three\r\n"), std::string::npos);
  EXPECT_EQ(output.find("lost of three"), std::string::npos);
  EXPECT_EQ(count_of(output, "\taccess.log.4.gz\t"), 20000u);
  const std::string cut_three = "nuvixmergelog: " + z(work("logs/access.log.3.gz")) +
                                " is damaged or cut short after 35 bytes of its text (byte " +
                                std::to_string(three.size()) + " of the file); its records up to there are merged.";
  const std::string cut_four = "nuvixmergelog: " + z(work("logs/access.log.4.gz")) + " is damaged or cut short after " +
                               std::to_string(large.size()) + " bytes of its text (byte " +
                               std::to_string(four.size()) + " of the file); its records up to there are merged.";
  EXPECT_NE(result.err.find(cut_three + "\r\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(cut_four + "\r\n"), std::string::npos) << result.err;
  const std::string log = harness::read_file(work("nuvixmergelog.log"));
  EXPECT_NE(log.find(cut_three + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(cut_four + "\r\n"), std::string::npos) << log;
}

// The run's temporary files in a folder: "<output>_temp." and 16 letters
// and digits.
std::vector<std::string> temporary_files(const std::string& folder, const std::string& output = "out.txt") {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(output + "_temp.", 0) == 0 && name.size() == output.size() + 6 + 16) found.push_back(name);
  }
  return found;
}

// Merging a folder's logs into a file of that folder, again and again: each
// run reads the output of the one before whole, as one of its inputs (the
// time stamps of the output's own records are recognised through \s), and
// reports success only with every record merged.
TEST_F(MergeTest, AnOutputAmongTheInputsIsReadWholeBeforeItIsReplaced) {
  write("logs/a.log", timed_lines("a", 600));
  write("logs/b.log", timed_lines("b", 600));
  write("df.conf", "DF1=\"YYYY/MM/DD\\shh:mm:ss\"\n");
  write("targets.conf", z(work("logs/*.log")) + ",,DF1,P0,100\n");
  const std::vector<std::string> arguments = {
      "/logconfs", z(work("targets.conf")),    "/dateconf",  z(work("df.conf")),
      "/file",     z(work("logs/merged.log")), "/timerange", "2025/01/01/00:00:00"};
  // With a small budget the old output is read while the new one is
  // written; with a large one it is read at once.
  for (const char* budget : {"4M", "64M"}) {
    std::filesystem::remove(work("logs/merged.log"));
    harness::run_options options;
    options.environment = {std::string("NUVIXMERGELOG_MEMORY=") + budget};
    std::size_t records = 0;
    for (int run = 1; run <= 3; ++run) {
      const auto result = merge(arguments, options);
      ASSERT_EQ(result.status, 0) << budget << " run " << run << result.err;
      const std::string output = harness::read_file(work("logs/merged.log"));
      EXPECT_EQ(count_of(output, "\tmerged.log\t"), records) << budget << " run " << run;
      EXPECT_EQ(count_of(output, "\r\n"), 1200 + records) << budget << " run " << run;
      records = count_of(output, "\r\n");
      EXPECT_EQ(temporary_files(work("logs"), "merged.log"), std::vector<std::string>{}) << budget;
    }
  }
}

// A pattern that names the run's own work file (it lies beside the output)
// does not merge it: it is no log, and it is being written.
TEST_F(MergeTest, TheWorkFileIsNeverMergedIntoItself) {
  write("logs/a.log", timed_lines("a", 600));
  write("logs/b.log", timed_lines("b", 600));
  write("logs/c.log", timed_lines("c", 2000));  // beyond the memory: into the work file
  write("df.conf", "DF1=\"YYYY/MM/DD\\shh:mm:ss\"\n");
  write("targets.conf", z(work("logs/a.log")) + ",,DF1,P0,100\n" + z(work("logs/b.log")) + ",,DF1,P0,100\n" +
                            z(work("logs/c.log")) + ",,DF1,P0,100\n" + z(work("logs/*")) + ",,DF1,P0,200\n");
  harness::run_options options;
  options.environment = {"NUVIXMERGELOG_MEMORY=256K"};
  const auto result = merge({"/logconfs", z(work("targets.conf")), "/dateconf", z(work("df.conf")), "/file",
                             z(work("logs/merged.log")), "/timerange", "2025/01/01/00:00:00"},
                            options);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string output = harness::read_file(work("logs/merged.log"));
  EXPECT_EQ(count_of(output, "_temp."), 0u);
  EXPECT_EQ(count_of(output, "\r\n"), 2u * 3200);
}

// Ctrl+C, SIGTERM or SIGHUP while the output is written (raised at the
// run's first write to it): the run removes the files it made, ends as a
// failed run ends, and the previous output stays whole. After SIGKILL, which
// nothing can catch, the next run for the same output removes what the
// killed one left.
TEST_F(MergeTest, AnInterruptedRunLeavesThePreviousOutputAndNothingElse) {
  standard_configuration();
  write("logs/app.log", timed_lines("app", 20000));
  write("targets.conf", "%LOGS%/app.log,,DF1,P0,100\n");
  const std::string previous = "the previous output\r\n";
  auto arguments = standard_arguments();
  arguments.insert(arguments.end(), {"/timerange", "2025/01/01/00:00:00"});
  const std::vector<std::string> expected = {"df.conf", "env.conf", "targets.conf", "logs", "out.txt"};
  const struct {
    int signal_number;
    const char* budget;  // 4M: the log is read while the output is written; 1G: at once, before
    int status;
  } rows[] = {
      {SIGINT, "4M", 255}, {SIGTERM, "4M", 255},           {SIGHUP, "4M", 255},
      {SIGINT, "1G", 255}, {SIGKILL, "4M", 128 + SIGKILL},
  };
  for (const auto& row : rows) {
    const std::string what = std::to_string(row.signal_number) + " " + row.budget;
    write("out.txt", previous);
    harness::run_options options;
    // A sanitized build wants its runtime first among the libraries; the
    // preloaded one comes before it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment = {
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0",
        std::string("LD_PRELOAD=") + RAISE_ON_WRITE, "RAISE_ON_WRITE_PREFIX=out.txt_temp.",
        "RAISE_ON_WRITE_SIGNAL=" + std::to_string(row.signal_number),
        std::string("NUVIXMERGELOG_MEMORY=") + row.budget};
    const auto result = merge(arguments, options);
    EXPECT_EQ(result.status, row.status) << what << result.err;
    EXPECT_EQ(harness::read_file(work("out.txt")), previous) << what;
    if (row.signal_number == SIGKILL) {
      EXPECT_EQ(temporary_files(sandbox.work()).size(), 2u) << what;
      const auto next = merge(arguments);
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(count_of(harness::read_file(work("out.txt")), "\tapp.log\t"), 20000u);
    } else {
      EXPECT_EQ(result.out, failed) << what;
      EXPECT_EQ(result.err, "") << what;
    }
    EXPECT_EQ(leftovers(sandbox.work(), expected), std::vector<std::string>{}) << what;
  }
}

// A disk that fills while the output is written (here a file size limit)
// fails the run and leaves the older result as it was.
TEST_F(MergeTest, AFullDiskKeepsTheOlderResult) {
  standard_configuration();
  write("logs/app.log", timed_lines("app", 20000));
  write("targets.conf", "%LOGS%/app.log,,DF1,P0,100\n");
  write("out.txt", "the older result\r\n");
  auto arguments = standard_arguments();
  arguments.insert(arguments.end(), {"/timerange", "2025/01/01/00:00:00"});
  std::vector<std::string> limited = {"-c", "trap '' XFSZ; ulimit -f 200; exec \"$0\" \"$@\"",
                                      sandbox.prefix() + "/storage/bin/nuvixmergelog"};
  limited.insert(limited.end(), arguments.begin(), arguments.end());
  const auto result = sandbox.run("/bin/sh", limited);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, "ZVCS15148-E The file cannot be written to.\r\n");
  EXPECT_EQ(result.out, failed);
  EXPECT_EQ(harness::read_file(work("out.txt")), "the older result\r\n");
  EXPECT_EQ(leftovers(sandbox.work(), {"df.conf", "env.conf", "targets.conf", "logs", "out.txt"}),
            std::vector<std::string>{});
}

// An output named by a device, a FIFO, a folder or a link to one of these
// is refused and left as it was: a file moved over it would take the place
// of the null device, or of /dev/stdout, for the whole system.
TEST_F(MergeTest, AnOutputThatIsNoFileIsRefusedAndLeftAsItWas) {
  standard_configuration();
  write("logs/app.log", timed_lines("app", 3));
  write("targets.conf", "%LOGS%/app.log,,DF1,P0,100\n");
  ASSERT_EQ(::mkfifo(work("fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(work("folder"));
  std::filesystem::create_symlink(work("fifo"), work("to_fifo"));
  std::filesystem::create_symlink(work("folder"), work("to_folder"));
  std::vector<std::string> outputs = {"fifo", "folder", "to_fifo", "to_folder"};
  // A null device of its own where the account may make one (root).
  if (::mknod(work("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    std::filesystem::create_symlink(work("null"), work("to_null"));
    outputs.insert(outputs.end(), {"null", "to_null"});
  }
  for (const auto& output : outputs) {
    const auto before = std::filesystem::symlink_status(work(output)).type();
    auto arguments = standard_arguments();
    arguments.back() = z(work(output));
    arguments.insert(arguments.end(), {"/timerange", "2025/01/01/00:00:00"});
    const auto result = merge(arguments);
    EXPECT_EQ(result.status, 255) << output;
    EXPECT_EQ(result.err, "ZVCS15148-E The file cannot be written to.\r\n") << output;
    EXPECT_EQ(result.out, failed) << output;
    EXPECT_EQ(std::filesystem::symlink_status(work(output)).type(), before) << output;
  }
  EXPECT_EQ(leftovers(sandbox.work(), {"df.conf", "env.conf", "targets.conf", "logs", "fifo", "folder", "to_fifo",
                                       "to_folder", "null", "to_null"}),
            std::vector<std::string>{});
}

TEST_F(MergeTest, AMemoryBudgetIsASizeOrRefused) {
  standard_configuration();
  write("logs/app.log", timed_lines("app", 3));
  auto arguments = standard_arguments();
  arguments.insert(arguments.end(), {"/timerange", "2025/01/01/00:00:00", "/logdir", z(sandbox.work())});
  const std::string hint = " is not a memory size: give bytes, or a number followed by K, M, G or T.\r\n";
  const struct {
    const char* setting;
    int status;
    std::string err;
  } rows[] = {
      // Larger than the machine or the input: simply not used up.
      {"NUVIXMERGELOG_MEMORY=512G", 0, ""},
      {"NUVIXMERGELOG_MEMORY=1T", 0, ""},
      {"NUVIXMERGELOG_MEMORY=18446744073709551615", 0, ""},
      {"NUVIXMERGELOG_MEMORY=1k", 0, ""},  // raised to the least budget
      {"NUVIXMERGELOG_MEMORY=-1", 255, "nuvixmergelog: NUVIXMERGELOG_MEMORY=-1" + hint},
      {"NUVIXMERGELOG_MEMORY=1X", 255, "nuvixmergelog: NUVIXMERGELOG_MEMORY=1X" + hint},
      {"NUVIXMERGELOG_MEMORY=", 255, "nuvixmergelog: NUVIXMERGELOG_MEMORY=" + hint},
      {"NUVIXMERGELOG_SORT_MEMORY=lots", 255, "nuvixmergelog: NUVIXMERGELOG_SORT_MEMORY=lots" + hint},
  };
  for (const auto& row : rows) {
    std::filesystem::remove(work("out.txt"));
    harness::run_options options;
    options.environment = {row.setting};
    const auto result = merge(arguments, options);
    EXPECT_EQ(result.status, row.status) << row.setting;
    EXPECT_EQ(result.err, row.err) << row.setting;
    EXPECT_EQ(result.out, row.status == 0 ? ended : failed) << row.setting;
    EXPECT_EQ(count_of(harness::read_file(work("out.txt")), "\tapp.log\t"), row.status == 0 ? 3u : 0u) << row.setting;
    if (!row.err.empty()) {
      EXPECT_NE(harness::read_file(work("nuvixmergelog.log")).find(row.err), std::string::npos) << row.setting;
    }
  }
}

// The example blocks of a manual page (.EX to .EE, with the escapes the
// pages use undone) or of a Markdown file (```sh blocks), line by line.
std::vector<std::string> example_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  const bool manual = path.size() > 3 && path.compare(path.size() - 3, 3, ".md") != 0;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = manual ? line == ".EX" : line == "```sh";
      continue;
    }
    if (line == (manual ? ".EE" : "```")) {
      inside = false;
      continue;
    }
    if (manual) {
      for (const auto& [escape, text] : std::vector<std::pair<std::string, std::string>>{
               {"\\-", "-"}, {"\\(dq", "\""}, {"\\(aq", "'"}, {"\\e", "\\"}}) {
        for (auto at = line.find(escape); at != std::string::npos; at = line.find(escape, at + text.size())) {
          line.replace(at, escape.size(), text);
        }
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Every example of the manual pages and of docs/nuvixmergelog.md, on a small
// sample: the commands as written (the installation folder and /tmp mapped
// to the sandbox), the configuration lines as the files they show.
TEST_F(MergeTest, TheExamplesOfTheManualPagesAndTheDocsRunAsWritten) {
  const std::string source = PROJECT_SOURCE;
  const std::string storage = sandbox.prefix() + "/storage";
  const std::string sample_logs[][2] = {
      {"app1.log", "2026/12/01 08:00:00 app started\n\tat Main.run\n2026/12/01 09:30:00 app request\n"},
      {"syslog", "Dec 01 08:15:00 host kernel: tick\n"},
      {"access.log", "127.0.0.1 - - [01/Dec/2026:08:20:00 +0000] \"GET / HTTP/1.1\" 200 5\n"},
  };
  for (const auto& [name, text] : sample_logs) sandbox.write_file(storage + "/" + name, text);
  for (const char* page : {"/man/man1/nuvixmergelog.1", "/docs/nuvixmergelog.md"}) {
    const std::vector<std::string> lines = example_lines(source + page);
    ASSERT_FALSE(lines.empty()) << page;
    std::string script = "set -e\n" + joined(lines);
    std::size_t commands = 0;
    for (const auto& line : lines) commands += line.find("bin/nuvixmergelog ") != std::string::npos ? 1 : 0;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"/opt/velmora", sandbox.prefix()},
                                                                                   {"Z:/tmp", "Z:" + sandbox.work()}}) {
      for (auto at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size())) {
        script.replace(at, from.size(), to);
      }
    }
    std::filesystem::remove(work("merged.txt"));
    const auto result = sandbox.run("/bin/sh", {"-c", script});
    EXPECT_EQ(result.status, 0) << page << "\n" << script << result.err;
    EXPECT_EQ(result.err, "") << page;
    EXPECT_EQ(count_of(result.out, ended), commands) << page;
    EXPECT_GT(commands, 0u) << page;
    // (The syslog line takes the current year, so it may lie outside.)
    EXPECT_GE(count_of(harness::read_file(work("merged.txt")), "\r\n"), 4u) << page;
  }
  // The configuration examples, as the files of one merge: every line valid.
  write("df.conf", joined(example_lines(source + "/man/man5/dateformat.conf.5")));
  write("targets.conf", joined(example_lines(source + "/man/man5/mergelog.conf.5")));
  write("env.conf", "LOGDIR=" + z(storage) + "\n");
  const auto result =
      merge({"/logconfs", z(work("targets.conf")), "/dateconf", z(work("df.conf")), "/envconf", z(work("env.conf")),
             "/file", z(work("out.txt")), "/timerange", "2026/12/01/00:00:00", "/logdir", z(sandbox.work())});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string log = harness::read_file(work("nuvixmergelog.log"));
  EXPECT_EQ(log.find("invalid"), std::string::npos) << log;
  EXPECT_EQ(count_of(harness::read_file(work("out.txt")), "\r\n"), 5u);
}

}  // namespace
