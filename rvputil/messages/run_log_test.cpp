/*
 * Compares the run log byte for byte with what its functions are expected to write, and checks how
 * they behave with no log open. One test drives a whole run from start banner to end banner, with
 * dates and times replaced by letters so that the result is repeatable. The other looks at the
 * handle before opening, while open and after a failed open. The system-error cases depend on the
 * last-error value set just before them.
 */
#include "run_log.h"

#include <regex>

#include "rvputil_fixture.h"
#include "winenv/error.h"
#include "winenv/file.h"

namespace rvputil {
namespace {

using testing::RvputilTest;
using winenv::testing::read_host_file;
using winenv::testing::write_host_file;

// The log with every date and time made "D" and "T", so its bytes can be compared.
std::string undated(const std::string& log) {
  // The form with milliseconds is replaced before the plain time; the other way round,
  // "14:07:09.123" would become "T.123" and still vary from run to run.
  static const std::regex date(R"(\d{4}/\d{2}/\d{2})");
  static const std::regex precise(R"(\d{2}:\d{2}:\d{2}\.\d{3})");
  static const std::regex time(R"(\d{2}:\d{2}:\d{2})");
  return std::regex_replace(std::regex_replace(std::regex_replace(log, date, "D"), precise, "T.mmm"), time, "T");
}

// Has to match the star line of the log's banners in length.
const std::string stars(74, '*');

TEST_F(RvputilTest, TheRunLogsBytes) {
  // Content from an earlier run, which must be gone from the final comparison.
  write_host_file(machine.host("RVPUTILDLL.LOG"), "an old run\r\n");
  ASSERT_TRUE(open_run_log(machine.win("RVPUTILDLL.LOG")));
  log_text("\r\n===Reading %s ===\r\n", "C:\\p\\UNPATCH.INI");
  log_section_start("UNINSTALL");
  log_timestamped("=== %s start ===", "Before");
  winenv::set_last_error(winenv::error_access_denied);
  log_system_error("DeleteFile", "C:\\p\\a.dll");
  // A null label writes nothing, so the expected text has no second line for a.dll.
  log_system_error(nullptr, "C:\\p\\a.dll");
  // No error is set again here: code 5 is still current because log_system_error leaves the last
  // error as it found it. The null path is written as "(null)".
  log_system_error("RemoveDirectory", nullptr);
  // With a last error of 0 the next call writes nothing, so b.dll is missing from the expected
  // text.
  winenv::set_last_error(0);
  log_system_error("DeleteFile", "C:\\p\\b.dll");
  // A code with no system text, which gives "(null)" in the place of the message.
  winenv::set_last_error(999999);
  log_system_error("CopyFile", "C:\\p\\c.dll");
  log_section_end("UNINSTALL");
  EXPECT_TRUE(close_run_log());
  // The second close finds no open log, returns false and adds no second end banner.
  EXPECT_FALSE(close_run_log());
  log_text("after the end\r\n");
  EXPECT_EQ(undated(read_host_file(machine.host("RVPUTILDLL.LOG"))),
            "\r\n" + stars + "\r\nRVPUTIL.EXE Start\r\nDate          : D  T.mmm\r\n\r\n" + stars + "\r\n" +
                "\r\n===Reading C:\\p\\UNPATCH.INI ===\r\n" + "\r\n" + stars +
                "\r\nUNINSTALL Start\r\nDate          : D  T.mmm\r\n" + stars + "\r\n" +
                "=== Before start === D T\r\n" +
                "ERROR:Access is denied.\r\n:C:\\p\\a.dll:DeleteFile:ERROR CODE=5\r\n" +
                "ERROR:Access is denied.\r\n:(null):RemoveDirectory:ERROR CODE=5\r\n" +
                "ERROR:(null):C:\\p\\c.dll:CopyFile:ERROR CODE=999999\r\n" + "\r\n" + stars +
                "\r\nUNINSTALL End\r\nDate          : D  T.mmm\r\n" + stars + "\r\n" + "\r\n" + stars +
                "\r\nRVPUTIL.EXE End\r\nDate          : D  T.mmm\r\n\r\n" + stars + "\r\n");
}

TEST_F(RvputilTest, TheRunLogIsReadableWhileOpenAndWritesNothingWhenClosed) {
  // Text logged before opening is dropped, not kept for later, as the find for it further down
  // confirms.
  log_text("before any log\r\n");
  EXPECT_EQ(run_log_file(), nullptr);
  ASSERT_TRUE(open_run_log(machine.win("RVPUTILDLL.LOG")));
  ASSERT_NE(run_log_file(), nullptr);
  const std::string long_text(5000, 'L');  // written whole, past any formatting buffer
  log_text("%s\r\n", long_text.c_str());
  winenv::File reader = winenv::open_file(machine.win("RVPUTILDLL.LOG"), winenv::generic_read, winenv::share_read,
                                          winenv::disposition::open_existing);
  EXPECT_TRUE(reader.valid());
  close_run_log();
  const std::string log = read_host_file(machine.host("RVPUTILDLL.LOG"));
  EXPECT_EQ(log.find("before any log"), std::string::npos);
  EXPECT_NE(log.find(long_text + "\r\n"), std::string::npos);
  // The directory does not exist, so opening fails and must leave no handle for run_log_file to
  // give out.
  EXPECT_FALSE(open_run_log(machine.win("no\\such\\RVPUTILDLL.LOG")));
  EXPECT_EQ(run_log_file(), nullptr);
}

}  // namespace
}  // namespace rvputil
