/*
 * Checks what the message routines write to the console and what they pass to the logs. The
 * fixture binds two in-memory logs through rti_message_logs(), and the tests compare captured
 * output with the recorded pairs of ID and text. The memory-shortage path ends its process, so it
 * runs in a child process started from this same program.
 */
#include "message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "catalogue.h"
#include "child_role.h"
#include "sandbox.h"
#include "settings.h"
#include "winenv/error.h"

namespace batch {
namespace {

// Runs in the child process; the argument becomes the place named in the message.
WINENV_CHILD_ROLE(memory_shortage) {
  errno = ENOMEM;  // as a failed allocation leaves it
  rti_memory_shortage(argument.c_str());
}

struct fake_log {
  std::vector<std::pair<std::string, std::string>> records;
  int result = 0;
};
fake_log message_log;
fake_log maintenance_log;

// The instance pointer selects the log, so one function serves both logs. The record is stored
// before the result is returned, which means a put that reports failure still leaves its record.
int fake_put(void* instance, const char* id, const char* text) {
  auto* log = static_cast<fake_log*>(instance);
  log->records.emplace_back(id, text);
  return log->result;
}

// The high byte is set on purpose: the expected messages show errno = 5, which proves that the
// upper 8 bits are masked off.
std::uint32_t fake_last_error() { return 0x7F000005u; }

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    message_log = {};
    maintenance_log = {};
    // Settings are shared by the whole process, so a change such as the silenced standard output
    // must not carry over into the next test.
    rti_release_settings();
    rti_message_logs() = {fake_put, fake_last_error, &message_log, &maintenance_log};
  }
  // The binding outlives the fixture; clearing it keeps later code from writing to these logs.
  void TearDown() override { rti_message_logs() = {}; }
};

TEST_F(MessageTest, TheConsoleGetsTheLineAndTheLogItsIdAndText) {
  ::testing::internal::CaptureStderr();
  const int shown = rti_print_message(stderr, msg::server_not_found, "srv1");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ZVBT55010-E Batch server srv1 was not found.\n");
  EXPECT_EQ(shown, static_cast<int>(err.size()));
  ASSERT_EQ(message_log.records.size(), 1u);
  EXPECT_EQ(message_log.records[0].first, "ZVBT55010-E");
  EXPECT_EQ(message_log.records[0].second, "Batch server srv1 was not found.");
  EXPECT_TRUE(maintenance_log.records.empty());
}

TEST_F(MessageTest, LongTextsAreCutInTheLogOnly) {
  const std::string long_name(5000, 'n');
  ::testing::internal::CaptureStderr();
  rti_print_message(stderr, msg::server_not_found, long_name.c_str());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The fixed part is 41 characters with its newline, so the console gets 5041. Without the 12
  // characters of ID and blank and without the newline, 5028 would be left for the log, which
  // keeps 4095.
  EXPECT_EQ(err.size(), std::string("ZVBT55010-E Batch server  was not found.\n").size() + 5000);
  ASSERT_EQ(message_log.records.size(), 1u);
  EXPECT_EQ(message_log.records[0].second.size(), 4095u);
}

TEST_F(MessageTest, StandardOutputMessagesCanBeSilencedButAreStillLogged) {
  rti_settings().batch_log_stdout_enabled = false;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The result is 0 because nothing was shown, yet the message counts as one of the two log
  // records expected below.
  EXPECT_EQ(rti_print_message(stdout, "ZVBT55027-I The btkilljob command will now start. (server name = %s)\n", "s"),
            0);
  rti_print_message(stderr, msg::batch_service_not_running);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ZVBT55012-E The batch service is not running.\n");
  EXPECT_EQ(message_log.records.size(), 2u);
}

TEST_F(MessageTest, AFailedPutIsShownAtOnceWithItsPosition) {
  message_log.result = 9;
  maintenance_log.result = 9;
  ::testing::internal::CaptureStderr();
  rti_print_message(stderr, msg::batch_service_not_running);
  // The put's result comes back to the caller here, whereas rti_print_message returns the console
  // count and drops it.
  EXPECT_EQ(rti_log_maintenance(msg::system_call_error, "ReadFile()", 109, 737, "rti_nonblock_read()"), 9);
  // The details tell the two routines apart: 383 comes from the message log and 458 from the
  // maintenance log. The maintenance message itself does not appear on the console.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ZVBT55012-E The batch service is not running.\n"
            "ZVBT55043-E An attempt to output the log has failed. (details = btbatchlog(383), errno = 5)\n"
            "ZVBT55043-E An attempt to output the log has failed. (details = btbatchlog(458), errno = 5)\n");
  ASSERT_EQ(maintenance_log.records.size(), 1u);
  EXPECT_EQ(
      maintenance_log.records[0].second,
      "An error has occurred in the system call(name = ReadFile(),errno = 109,line = 737,at = rti_nonblock_read()).");
}

TEST_F(MessageTest, WithoutLogsMessagesReachTheConsoleOnly) {
  rti_message_logs() = {};
  ::testing::internal::CaptureStderr();
  rti_print_message(stderr, msg::batch_service_not_running);
  // With no instance bound the put is skipped, which counts as success.
  EXPECT_EQ(rti_log_maintenance(msg::batch_service_not_running), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ZVBT55012-E The batch service is not running.\n");
}

TEST_F(MessageTest, ServerTextIsShownLiterally) {
  ::testing::internal::CaptureStderr();
  // The percent signs would read missing arguments if this text were ever used as a format.
  rti_print_message_text(stderr, "KDJE12345-E 100% failed %s %d");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KDJE12345-E 100% failed %s %d\n");
  ASSERT_EQ(message_log.records.size(), 1u);
  EXPECT_EQ(message_log.records[0].first, "KDJE12345-E");
  EXPECT_EQ(message_log.records[0].second, "100% failed %s %d");
}

TEST_F(MessageTest, SystemErrorTextHasItsLineEndsBlanked) {
  winenv::set_last_error(winenv::error_file_not_found);
  // The two blanks at the end stand for the CR and LF of the system text, replaced one for one.
  EXPECT_EQ(rti_format_system_error(), "The system cannot find the file specified.  ");
}

TEST(MemoryShortageTest, ShowsTheMessageAndEndsWithStatusOne) {
  harness::run_options options;
  options.environment = {"WINENV_TEST_ROLE=memory_shortage", "WINENV_TEST_ARGUMENT=load_config"};
  // The link /proc/self/exe leads to the running test program, and the environment selects the
  // role it plays.
  const auto result = harness::run_program(std::filesystem::read_symlink("/proc/self/exe"), {}, options);
  EXPECT_EQ(result.status, 1);
  // ENOMEM is 12 on Linux, so this also shows that errno reaches the message unchanged.
  EXPECT_EQ(result.err, "ZVBT40017-E A memory shortage occurred. (load_config)(errno = 12)\n");
}

}  // namespace
}  // namespace batch
