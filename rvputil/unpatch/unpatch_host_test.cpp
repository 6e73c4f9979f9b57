/*
 * Drives UnpatchHost against sample libraries that report their calls, fail, crash, hang or work
 * slowly, and checks the results, the host's state and the run log. The fixture opens the run log
 * before a test starts its host, because the helper gets the log's descriptor at its start.
 * Environment variables that steer a library are likewise set before the start.
 */
#include "unpatch_host.h"

#include <filesystem>

#include "run_log.h"
#include "rvputil_fixture.h"
#include "scoped_environment.h"
#include "temp_machine.h"
#include "unpatch_call.h"
#include "winenv/scripted_user_interface.h"

namespace rvputil {
namespace {

using testing::RvputilTest;
using winenv::testing::read_host_file;
using winenv::testing::ScopedEnvironment;

class UnpatchHostTest : public RvputilTest {
 protected:
  UnpatchHostTest() { open_run_log(machine.win("RVPUTILDLL.LOG")); }

  // A sample library copied into the work folder, as a version keeps it.
  std::string library(const std::string& name) {
    // copy_file throws when the target is there already, so a test can copy each name only once
    // unless it removes the file in between.
    std::filesystem::copy_file(std::string(RVPUTIL_UNPATCH_LIBRARY_DIR) + "/" + name, machine.host(name));
    return machine.win(name);
  }

  host_start start(UnpatchHost& host, const std::string& library_path, const std::string& before = "UnpatchBefore",
                   const std::string& after = "UnpatchAfter") {
    unpatch_call_texts texts{"C:\\Velmora\\AppServer", "C:\\patch\\V\\PRODUCT.INI", "0102", "0101", 136};
    return host.start(library_path, before, after, texts);
  }

  // Closes the run log before reading it, so call it last: text logged afterwards would not be in
  // the result.
  std::string log() {
    close_run_log();
    return read_host_file(machine.host("RVPUTILDLL.LOG"));
  }

  ScopedEnvironment environment;
};

TEST_F(UnpatchHostTest, TheLibraryGetsTheBlockAndWritesToTheRunLogInTurnWithRvputil) {
  UnpatchHost host;
  ASSERT_EQ(start(host, library("apundo.dll")), host_start::loaded);
  log_text("rvputil before\r\n");
  EXPECT_EQ(host.call_before(), 0);
  log_text("rvputil between\r\n");
  EXPECT_EQ(host.call_after(2), 0);
  log_text("rvputil after\r\n");
  host.stop();
  EXPECT_FALSE(host.loaded());
  // The search is for one unbroken run of text, so it fails if the two processes' lines overwrite
  // each other, come out of order or have anything between them.
  EXPECT_NE(log().find("rvputil before\r\n"
                       "apundo: before removing 0102 (back to 0101) in C:\\Velmora\\AppServer, texts in "
                       "C:\\patch\\V\\PRODUCT.INI\r\n"
                       "rvputil between\r\n"
                       "apundo: after removing 0102, status 2\r\n"
                       "rvputil after\r\n"),
            std::string::npos);
}

TEST_F(UnpatchHostTest, ALibraryThatDoesNotLoadOrLacksAFunctionIsTold) {
  winenv::testing::write_host_file(machine.host("text.dll"), "not a library\n");
  const std::string good = library("apundo.dll");
  struct row {
    std::string library, before, after;
    host_start expected;
  };
  // An empty before name is not looked up, so the last row loads although it names only the after
  // function.
  const row rows[] = {
      {machine.win("absent.dll"), "UnpatchBefore", "", host_start::load_failed},
      {machine.win("text.dll"), "UnpatchBefore", "", host_start::load_failed},
      {good, "NoSuchBefore", "UnpatchAfter", host_start::before_missing},
      {good, "UnpatchBefore", "NoSuchAfter", host_start::after_missing},
      {good, "", "UnpatchAfter", host_start::loaded},
  };
  for (const row& r : rows) {
    UnpatchHost host;
    EXPECT_EQ(start(host, r.library, r.before, r.after), r.expected) << r.library << " " << r.before;
    EXPECT_EQ(host.loaded(), r.expected == host_start::loaded);
  }
}

TEST_F(UnpatchHostTest, ResultsComeBackWholeAndTheStatusReachesTheAfterFunction) {
  environment.set("APFAIL_BEFORE", "3");
  environment.set("APFAIL_AFTER", "-2147483648");
  UnpatchHost host;
  ASSERT_EQ(start(host, library("apfail.dll")), host_start::loaded);
  EXPECT_EQ(host.call_before(), 3);
  // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit an int, so
  // that literal negated would have a wider type.
  EXPECT_EQ(host.call_after(1), -2147483647 - 1);
  host.stop();
  EXPECT_NE(log().find("apfail: after removing 0102, status 1, returns -2147483648\r\n"), std::string::npos);
}

TEST_F(UnpatchHostTest, ALibraryThatCrashesEndsOnlyItsHelper) {
  for (const char* where : {"before", "after"}) {
    environment.set("APBAD_IN", where);
    UnpatchHost host;
    ASSERT_EQ(start(host, library(std::string("apcrash.dll")), "UnpatchBefore", "UnpatchAfter"), host_start::loaded);
    const bool in_before = std::string(where) == "before";
    // With where as "before", the first call already gives call_abended (-3); with "after", it
    // gives 0 and the crash comes in the next call.
    EXPECT_EQ(host.call_before(), in_before ? call_abended : 0);
    EXPECT_EQ(host.call_after(0), call_abended) << where;  // crashed now, or gone since the before call
    EXPECT_FALSE(host.loaded());
    // Makes room for the next round's copy.
    std::filesystem::remove(machine.host("apcrash.dll"));
  }
  const std::string text = log();
  // The status is 139 (a segmentation fault), or the sanitizers' own when
  // they catch the fault first.
  EXPECT_NE(text.find("apcrash.dll ended abnormally (Before, exit status "), std::string::npos) << text;
  EXPECT_NE(text.find("apcrash.dll is no longer loaded; After not called"), std::string::npos);
  EXPECT_NE(text.find("apcrash.dll ended abnormally (After, exit status "), std::string::npos);
}

TEST_F(UnpatchHostTest, ALibraryThatHangsIsStoppedAtTheTimeLimit) {
  environment.set("RVPUTIL_UNPATCH_TIMEOUT", "1");
  UnpatchHost host;
  ASSERT_EQ(start(host, library("aphang.dll")), host_start::loaded);
  EXPECT_EQ(host.call_before(), call_timed_out);
  // The helper was killed at the time limit, so this call finds it gone and returns at once
  // instead of timing out again.
  EXPECT_EQ(host.call_after(1), call_abended);
  EXPECT_NE(log().find("aphang.dll did not answer within 1 seconds (Before); it was stopped"), std::string::npos);
}

// Counts how often the window's thread handles its messages.
class CountingInterface : public winenv::ScriptedUserInterface {
 public:
  CountingInterface(int& pumps) : ScriptedUserInterface("", nullptr), pumps_(pumps) {}
  void pump_messages() override { ++pumps_; }

 private:
  // A reference, because the interface is handed over to winenv while the test still needs the
  // count.
  int& pumps_;
};

TEST_F(UnpatchHostTest, WithWindowResponseTheWindowKeepsItsMessagesHandledWhileTheLibraryWorks) {
  environment.set("APSLOW_SECONDS", "1");
  const std::string path = library("apslow.dll");
  for (const bool window_response : {true, false}) {
    int pumps = 0;
    winenv::set_user_interface(std::make_unique<CountingInterface>(pumps));
    UnpatchHost host;
    ASSERT_EQ(start(host, path), host_start::loaded);
    EXPECT_EQ(call_before(host, window_response), 0);
    EXPECT_EQ(call_after(host, 0, window_response), 0);
    // Takes the interface out while pumps, which it refers to, is still in scope.
    winenv::set_user_interface(nullptr);
    if (window_response) {
      // One second at 20 ms a turn is about 50 turns; asking for more than 10 leaves room for a
      // slow machine.
      EXPECT_GT(pumps, 10);  // a second of work, messages handled every 20 ms
    } else {
      EXPECT_EQ(pumps, 0);
    }
  }
  EXPECT_NE(log().find("apslow: preparing 0102, 1 of 1 seconds\r\n"), std::string::npos);
}

}  // namespace
}  // namespace rvputil
