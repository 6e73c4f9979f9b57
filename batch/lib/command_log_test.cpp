/*
 * Checks the command logs from outside, by running a child process that goes through a command's
 * start-up and then writes messages. The fixture lays out an installation with the trace library
 * and a log directory; a test adds its own definition file, runs the child and compares its output
 * streams and the log files. Where a failure or the calls themselves matter, a fake trace library
 * replaces the real one and takes its orders from environment variables.
 */
#include "command_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "batch_install.h"
#include "catalogue.h"
#include "child_role.h"
#include "conf.h"
#include "message.h"
#include "qloglib.h"
#include "winenv/path.h"

namespace batch {
namespace {

using testing::BatchInstall;

// A batch command's start-up up to its logs; with argument "spam" it then
// prints 10 000 messages, otherwise a few of each kind.
WINENV_CHILD_ROLE(logs) {
  // Separate exit codes tell a library that did not load (3) from definition files that failed
  // (4); a test sees them in result.status.
  if (rti_load_qloglib() != 0) return 3;
  rti_set_lock_wait_time();
  execjob_request request{};
  if (locate_config_files(request) != 0 || load_config_files(request) != 0) return 4;
  const std::string directory = rti_get_batch_log_directory();
  const int opened = rti_open_command_logs("btexecjob", directory);
  // The result goes to stdout, apart from the messages on stderr, so the two can be compared
  // exactly. A failed open still ends in status 0.
  std::printf("open=%d\n", opened);
  if (opened == 0 && argument == "spam") {
    for (int i = 0; i < 10000; ++i) rti_print_message(stderr, msg::server_not_found, std::to_string(i).c_str());
  } else if (opened == 0) {
    rti_print_message(stderr, msg::server_not_found, "srv");
    // Longer than a log record's text can be, so the cut in the log file shows while stderr gets
    // the whole line.
    rti_print_message(stderr, msg::server_not_found, std::string(5000, 'n').c_str());
    rti_log_maintenance(msg::system_call_error, "ReadFile()", 109, 737, "rti_nonblock_read()");
  }
  // Runs after a failed open too, since the message log may be open when the maintenance log is
  // not.
  rti_close_command_logs();
  rti_free_qloglib();
  return 0;
}

std::vector<std::string> lines_of(const std::string& path) { return winenv::testing::read_host_lines(path); }

class CommandLogTest : public ::testing::Test {
 protected:
  // Creates the log directory but not its RT\maintenance folder. Tests that need both logs create
  // that folder themselves, and its absence is what the missing-folder test relies on.
  void SetUp() override {
    libraries = install.machine().host("libs");
    install.place(QLOG2T_DLL, libraries + "/qlog2t.dll");
    install.place(QLOG2SYS_DLL, libraries + "/qlog2sys.dll");
    install.set_registry_text("SOFTWARE\\Velmora\\COMMON_DLL\\PathName", "Path00", winenv::to_windows_path(libraries));
    log_dir = install.machine().host("logs");
    std::filesystem::create_directories(log_dir);
  }
  // Overwrites the real qlog2t.dll placed by SetUp, so it has to be called before install.run.
  void use_fake(const std::string& fake) const { install.place(fake, libraries + "/qlog2t.dll"); }
  std::string windows_log_dir() const { return winenv::to_windows_path(log_dir); }
  BatchInstall install;
  std::string libraries;
  std::string log_dir;
};

TEST_F(CommandLogTest, MessagesReachTheMessageLogAndDetailsTheMaintenanceLog) {
  std::filesystem::create_directories(log_dir + "/RT/maintenance");
  install.write_sysconf("batch.log.directory=" + windows_log_dir() + "\n");
  const auto result = install.run("logs");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "open=0\n");
  const std::string long_line = "ZVBT55010-E Batch server " + std::string(5000, 'n') + " was not found.\n";
  EXPECT_EQ(result.err, "ZVBT55010-E Batch server srv was not found.\n" + long_line);

  const auto messages = lines_of(log_dir + "/btmessage1.log");
  ASSERT_EQ(messages.size(), 2u);
  // The parts are date and time with milliseconds, a decimal number, eight hex digits, the
  // application name and the message ID; the group captures the text after the ID.
  const std::regex record(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \d+ [0-9A-F]{8} btexecjob ZVBT55010-E (.*))");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(messages[0], match, record)) << messages[0];
  EXPECT_EQ(match[1], "Batch server srv was not found.");
  ASSERT_TRUE(std::regex_match(messages[1], match, record));
  // The full text has 13 + 5000 + 15 = 5028 characters, and the log keeps the first 4095 of them.
  EXPECT_EQ(match[1].length(), 4095);
  const auto details = lines_of(log_dir + "/RT/maintenance/btmaintenance1.log");
  ASSERT_EQ(details.size(), 1u);
  EXPECT_NE(details[0].find(" btexecjob ZVBT40062-E An error has occurred in the system call(name = ReadFile(),errno "
                            "= 109,line = 737,at = rti_nonblock_read())."),
            std::string::npos);
}

// The message log opens, then the maintenance log fails with errno 2. That is one of the directory
// errors, so ZVBT40052-E follows ZVBT55042-E and names the maintenance folder.
TEST_F(CommandLogTest, AMissingMaintenanceFolderStopsWithBothMessages) {
  install.write_sysconf("batch.log.directory=" + windows_log_dir() + "\n");
  const auto result = install.run("logs");
  EXPECT_EQ(result.out, "open=-1\n");
  const std::string maintenance = windows_log_dir() + "\\RT\\maintenance";
  EXPECT_EQ(result.err,
            "ZVBT55042-E An attempt to initialize the log has failed. (details = btbatchlog(90), errno = 2, "
            "path = " +
                maintenance +
                "\\btmaintenance?.log)\n"
                "ZVBT40052-E The directory " +
                maintenance + " cannot be accessed. Processing will now stop.\n");
}

TEST_F(CommandLogTest, OtherCreationErrorsShowOnlyTheLogMessage) {
  use_fake(FAKE_QLOG2T_DLL);
  install.write_sysconf("batch.log.directory=" + windows_log_dir() + "\n");
  harness::run_options options;
  // The prefix limits the failure to the second log, and code 7 is not among the directory errors,
  // so the directory message must be absent.
  options.environment = {"FAKE_QLOG2_FAIL_PREFIX=btmaintenance", "FAKE_QLOG2_FAIL_CODE=7"};
  const auto result = install.run("logs", {}, options);
  EXPECT_EQ(result.out, "open=-1\n");
  EXPECT_EQ(result.err,
            "ZVBT55042-E An attempt to initialize the log has failed. (details = btbatchlog(90), errno = 7, "
            "path = " +
                windows_log_dir() + "\\RT\\maintenance\\btmaintenance?.log)\n");
}

TEST_F(CommandLogTest, TheLockWaitIsTheProductOrThreeSeconds) {
  use_fake(FAKE_QLOG2T_DLL);
  const std::string trace = install.machine().host("trace.txt");
  harness::run_options options;
  options.environment = {"FAKE_QLOG2_TRACE=" + trace};
  struct row {
    std::string settings;
    std::string wait;
    bool warned;
  };
  // No settings give 100 x 30 = 3000 without a warning, and 10 x 20 gives 200. In the third row
  // both values are valid alone but their product exceeds an int; in the last, 0 is an accepted
  // interval but makes the product 0.
  const row rows[] = {
      {"", "3000", false},
      {"batch.log.lockRetryCount=10\nbatch.log.lockInterval=20\n", "200", false},
      {"batch.log.lockRetryCount=1000000\nbatch.log.lockInterval=10000\n", "3000", true},
      {"batch.log.lockInterval=0\n", "3000", true},
  };
  for (const auto& r : rows) {
    // Without this the calls of an earlier row could stand at the front of the trace, and the
    // fixed indexes below would read them.
    std::filesystem::remove(trace);
    install.write_sysconf(r.settings + "batch.log.directory=" + windows_log_dir() + "\\\n");
    const auto result = install.run("logs", {}, options);
    const auto calls = lines_of(trace);
    ASSERT_GE(calls.size(), 3u) << r.settings;
    EXPECT_EQ(calls[0], "SetInstanceLockWaitTime 0 3000");  // before the definition files are read
    EXPECT_EQ(calls[1], "SetInstanceLockWaitTime 0 " + r.wait) << r.settings;
    // A folder given with a trailing backslash gets no second one.
    EXPECT_EQ(calls[2], "CreateInstanceM " + windows_log_dir() + "\\btmessage");
    const std::string warnings =
        "ZVBT40038-W An invalid value was specified for property. The default value 100 will be used. (Property key "
        "= batch.log.lockRetryCount)\n"
        "ZVBT40038-W An invalid value was specified for property. The default value 30 will be used. (Property key "
        "= batch.log.lockInterval)\n";
    // Compares presence with the expected flag, so a warning printed without cause fails the test
    // as well as a missing one.
    EXPECT_EQ(result.err.find(warnings) != std::string::npos, r.warned) << r.settings << result.err;
  }
}

TEST_F(CommandLogTest, TwoProcessesLoggingAtOnceLoseNoLine) {
  std::filesystem::create_directories(log_dir + "/RT/maintenance");
  // 20000 lines of roughly 100 bytes come to about 2 MB. The large file size keeps them in
  // btmessage1.log, the one file that is counted.
  install.write_sysconf("batch.log.directory=" + windows_log_dir() +
                        "\nbatch.log.message.filesize=16777216\nbatch.log.message.filenum=2\n");
  harness::run_result first;
  harness::run_result second;
  std::thread a([&] { first = install.run("logs", "spam"); });
  std::thread b([&] { second = install.run("logs", "spam"); });
  a.join();
  b.join();
  // Checked after both joins, because a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the program.
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(second.status, 0);
  const auto lines = lines_of(log_dir + "/btmessage1.log");
  EXPECT_EQ(lines.size(), 20000u);
  const std::regex record(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \d+ [0-9A-F]{8} btexecjob ZVBT55010-E Batch server \d+ was not found\.)");
  // The line count alone would miss two records mixed into each other, so each line must also
  // match the full pattern.
  std::size_t whole = 0;
  for (const auto& line : lines) whole += std::regex_match(line, record) ? 1 : 0;
  EXPECT_EQ(whole, lines.size());
}

}  // namespace
}  // namespace batch
