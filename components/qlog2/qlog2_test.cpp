// The trace library through the real loader: file rotation, the record
// line, sharing between processes, lock waits, creation failures, the
// library-wide log and the system log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "child_role.h"
#include "lock_holder.h"
#include "qlog2.h"
#include "temp_machine.h"
#include "winenv/library.h"
#include "winenv/path.h"

namespace {

using winenv::testing::TempMachine;

// Resolves the library's calls by name at run time. The two libraries must stay declared before
// the function pointers, because members are initialised in that order and get() searches both
// handles. A name that neither library exports leaves a null pointer, which fails only when it is
// called.
struct qlog {
  winenv::Library t = winenv::load_library(QLOG2T_DLL);
  winenv::Library sys = winenv::load_library(QLOG2SYS_DLL);
  template <typename F>
  F get(const char* name) const {
    void* address = winenv::get_proc_address(t, name);
    // The second library is asked only for names the first lacks, so callers need not know which
    // one holds a function.
    if (address == nullptr) address = winenv::get_proc_address(sys, name);
    return reinterpret_cast<F>(address);
  }
  decltype(&QLOG2_CreateInstanceM) create = get<decltype(&QLOG2_CreateInstanceM)>("QLOG2_CreateInstanceM");
  decltype(&QLOG2_PutInstanceWithId) put = get<decltype(&QLOG2_PutInstanceWithId)>("QLOG2_PutInstanceWithId");
  decltype(&QLOG2_DeleteInstance) remove = get<decltype(&QLOG2_DeleteInstance)>("QLOG2_DeleteInstance");
  decltype(&QLOG2_GetLastError) last_error = get<decltype(&QLOG2_GetLastError)>("QLOG2_GetLastError");
  decltype(&QLOG2_SetInstanceLockWaitTime) lock_wait =
      get<decltype(&QLOG2_SetInstanceLockWaitTime)>("QLOG2_SetInstanceLockWaitTime");
};

std::vector<std::string> lines_of(const std::string& path) { return winenv::testing::read_host_lines(path); }

// Creates an instance in the folder given (host path); exits with the code.
WINENV_CHILD_ROLE(create_in) {
  qlog q;
  QLOG2_INSTANCE instance = nullptr;
  const std::string prefix = argument + "/x";
  const QLOG2_FILE_SETTINGS settings{4096, 2, prefix.c_str()};
  // Both successes, 0 for new files and 2 for continued ones, pass this test and end the role with
  // 0. Otherwise the error code becomes the exit status, which the parent test compares.
  if (q.create(&instance, &settings, "app", 40) >= 0) return 0;
  return q.last_error(nullptr);
}

TEST(Qlog2Test, RecordsRotateThroughTheFilesWithinTheirSize) {
  TempMachine machine;
  qlog q;
  // This prefix is in Windows form, while the other tests pass host paths; the library has to take
  // both.
  const std::string prefix = winenv::to_windows_path(machine.host("trace"));
  const QLOG2_FILE_SETTINGS settings{300, 3, prefix.c_str()};
  QLOG2_INSTANCE instance = nullptr;
  ASSERT_EQ(q.create(&instance, &settings, "app", 40), 0);
  // Enough records to force the cycling: even with a one-digit process id a line takes 60 bytes
  // with its line feed, so a 300-byte file holds at most 5 and the three files at most 15 of the
  // 30.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(q.put(instance, 0, "ZVBT00001-I", ("record " + std::to_string(i)).c_str()), 0);
  ASSERT_EQ(q.remove(instance), 0);
  const std::regex record(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \d+ [0-9A-F]{8} app ZVBT00001-I record (\d+))");
  std::vector<int> seen;
  for (int n = 1; n <= 3; ++n) {
    const std::string file = machine.host("trace" + std::to_string(n) + ".log");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_LE(std::filesystem::file_size(file), 300u);
    for (const auto& line : lines_of(file)) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, record)) << line;
      seen.push_back(std::stoi(match[1]));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(machine.host("trace4.log")));
  // After cycling, the file numbers no longer follow the age of the records, so they are sorted
  // before the oldest and the newest are checked.
  std::sort(seen.begin(), seen.end());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 29);  // the newest records are kept, the oldest went with the cycling
  EXPECT_GT(seen.front(), 0);
  // Reopening continues the existing files.
  ASSERT_EQ(q.create(&instance, &settings, "app", 40), 2);
  q.remove(instance);
}

TEST(Qlog2Test, ALineBreakInATextStaysInsideItsRecord) {
  TempMachine machine;
  qlog q;
  const std::string prefix = machine.host("t");
  const QLOG2_FILE_SETTINGS settings{4096, 1, prefix.c_str()};
  QLOG2_INSTANCE instance = nullptr;
  ASSERT_EQ(q.create(&instance, &settings, "app", 40), 0);
  q.put(instance, 0, "ID", "two\nlines\r\n");
  q.remove(instance);
  const auto lines = lines_of(prefix + "1.log");
  ASSERT_EQ(lines.size(), 1u);
  // Each of the three break characters becomes one space: the "\n" in the middle gives one, and
  // the closing "\r\n" gives the two at the end.
  EXPECT_NE(lines[0].find(" app ID two lines  "), std::string::npos) << lines[0];
}

TEST(Qlog2Test, AWriterThatCannotGetTheLockInTimeFailsItsPut) {
  TempMachine machine;
  qlog q;
  const std::string prefix = machine.host("locked");
  // Another process writing to the log holds its lock file.
  winenv::testing::LockHolder holder(prefix + ".lck");
  ASSERT_TRUE(holder.holding());
  // A null instance sets the default for instances created later, so this has to come before the
  // creation. The short wait keeps the failing put below from holding up the test.
  ASSERT_EQ(q.lock_wait(nullptr, 200), 0);
  const QLOG2_FILE_SETTINGS settings{4096, 2, prefix.c_str()};
  QLOG2_INSTANCE instance = nullptr;
  // Creation succeeds although the lock is held elsewhere; it is the put that has to report the
  // wait running out.
  ASSERT_EQ(q.create(&instance, &settings, "app", 40), 0);
  EXPECT_NE(q.put(instance, 0, "ID", "text"), 0);
  EXPECT_EQ(q.last_error(nullptr), 33);
  holder.end();
  // The same instance works again once the lock is free, so a timed-out put must leave it usable.
  EXPECT_EQ(q.put(instance, 0, "ID", "text"), 0);
  q.remove(instance);
  // The default belongs to the library rather than to the removed instance, so a longer wait is
  // set for whatever is created next in this process.
  q.lock_wait(nullptr, 10000);
}

TEST(Qlog2Test, CreationFailsWithThePlatformsCodes) {
  TempMachine machine;
  // The folder was never created, so the library must report 2 instead of making it. The role runs
  // in a child process and hands the code back as its exit status.
  EXPECT_EQ(winenv::testing::run_role("create_in", machine.host("missing")), 2);
  const std::string closed = machine.host("closed");
  std::filesystem::create_directories(closed);
  // Only the owner keeps access, so the expected 5 depends on the child running without the
  // owner's rights.
  std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
  EXPECT_EQ(winenv::testing::run_role("create_in", closed, true), 5);
}

TEST(Qlog2Test, TheLibraryLogFiltersByLevelAndTakesTheGivenThreadId) {
  TempMachine machine;
  qlog q;
  const std::string prefix = machine.host("nuvixcmd");
  const QLOG2_FILE_SETTINGS settings{1048576, 4, prefix.c_str()};
  ASSERT_EQ(q.get<decltype(&QLOG2_Initialize)>("QLOG2_Initialize")(&settings, "CommonCmd"), 0);
  q.get<decltype(&QLOG2_SetLogLevel)>("QLOG2_SetLogLevel")(10);
  auto put = q.get<decltype(&QLOG2_PutWithMsgTypeAndTid)>("QLOG2_PutWithMsgTypeAndTid");
  auto threshold = q.get<decltype(&QLOG2_SetFileThreshold)>("QLOG2_SetFileThreshold");
  threshold(10);
  // Level 10 equals the log level set above, and only puts beyond it are dropped, so this record
  // is written.
  EXPECT_EQ(put(10, "CommonCmd", "00001A2B", "ZVCS06922-E", "ER  ", "stopped"), 0);
  threshold(20);
  // Filtering is not a failure: the put returns 0 although nothing is written. Raising the file
  // threshold to 20 does not let the record through, as the log level is still 10.
  EXPECT_EQ(put(20, "CommonCmd", "00001A2B", "ZVCS00000-I", "ER  ", "too detailed"), 0);
  q.get<decltype(&QLOG2_Finalize)>("QLOG2_Finalize")();
  const auto lines = lines_of(prefix + "1.log");
  ASSERT_EQ(lines.size(), 1u);
  // The message type keeps its padding: the two spaces of "ER  " and the separator make three
  // before the text.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \d+ 00001A2B CommonCmd ZVCS06922-E ER   stopped)")))
      << lines[0];
}

TEST(Qlog2Test, PutsInOneThreadAreSafeWhileAnotherReplacesTheLogs) {
  TempMachine machine;
  qlog q;
  const std::string prefix = machine.host("shared");
  const QLOG2_FILE_SETTINGS settings{1048576, 2, prefix.c_str()};
  auto initialize = q.get<decltype(&QLOG2_Initialize)>("QLOG2_Initialize");
  auto finalize = q.get<decltype(&QLOG2_Finalize)>("QLOG2_Finalize");
  auto put_line = q.get<decltype(&QLOG2_PutWithId)>("QLOG2_PutWithId");
  // Shares the handle between the threads without a data race on the pointer itself. The handle
  // may still be deleted between the load and the put, and that is the case the library has to
  // withstand.
  std::atomic<QLOG2_INSTANCE> current{nullptr};
  std::atomic<bool> done{false};
  std::thread churn([&] {
    for (int round = 0; round < 300; ++round) {
      initialize(&settings, "lib");
      QLOG2_INSTANCE instance = nullptr;
      q.create(&instance, &settings, "inst", 40);
      current = instance;
      std::this_thread::yield();
      finalize();
      // The handle is withdrawn before its instance is deleted, so a later load gets null; a put
      // that loaded it earlier may still be using it.
      q.remove(current.exchange(nullptr));
    }
    done = true;
  });
  // Every put either writes or finds no log (6); none may use a log that is
  // being taken down.
  std::map<int, int> outcomes;
  while (!done) {
    const int library = put_line(0, "ID", "to the library log");
    // The last error is kept per thread, so it is read here, straight after the failing call and
    // in the same thread; the other thread's failures do not mix in.
    ++outcomes[library == 0 ? 0 : q.last_error(nullptr)];
    const int instance = q.put(current.load(), 0, "ID", "to an instance");
    ++outcomes[instance == 0 ? 0 : q.last_error(nullptr)];
  }
  // The thread works on locals of this test by reference, so it must have ended before they go.
  churn.join();
  outcomes.erase(0);
  outcomes.erase(6);
  // The message is evaluated only when the check fails, which is when the map has a first element
  // to read.
  EXPECT_TRUE(outcomes.empty()) << "failed with " << outcomes.begin()->first;
}

TEST(Qlog2Test, SystemLogRecordsCarryTheSeverityAndSourceName) {
  TempMachine machine;
  const std::string socket_path = machine.host("log.sock");
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // The socket is bound before anything is sent, so the datagrams queue up in it and this one
  // thread can send first and receive afterwards.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::setenv("QLOG2_SYSLOG_SOCKET", socket_path.c_str(), 1);
  qlog q;
  q.get<decltype(&QLOG2_OpenSysLog)>("QLOG2_OpenSysLog")("CommonCmd", 3, 8);
  // The records must carry this source name and not the "CommonCmd" given when the log was opened.
  ASSERT_EQ(q.get<decltype(&QLOG2_SetEventSrcName)>("QLOG2_SetEventSrcName")("Vorta Storage Mgmt Log"), 0);
  auto put = q.get<decltype(&QLOG2_PutToSysLog)>("QLOG2_PutToSysLog");
  ASSERT_EQ(put(3, "ZVCS06922-E stopped"), 0);
  ASSERT_EQ(put(4, "ZVCS06920-W warned"), 0);
  char buffer[512] = {};
  const std::regex shape(R"(<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d Vorta Storage Mgmt Log\[\d+\]: (.*))");
  std::cmatch match;
  ::recv(fd, buffer, sizeof buffer - 1, 0);
  ASSERT_TRUE(std::regex_match(buffer, match, shape)) << buffer;
  // The number in angle brackets is the facility plus the severity: 8 + 3 = 11 here, and 8 + 4 =
  // 12 for the warning below.
  EXPECT_EQ(match[1], "11");
  EXPECT_EQ(match[2], "ZVCS06922-E stopped");
  // recv adds no terminator, and the second record is shorter than the first, so without clearing,
  // the end of the old text would stay behind it. The matches point into this buffer and have to
  // be checked before this.
  std::memset(buffer, 0, sizeof buffer);
  ::recv(fd, buffer, sizeof buffer - 1, 0);
  ASSERT_TRUE(std::regex_match(buffer, match, shape)) << buffer;
  EXPECT_EQ(match[1], "12");
  ::close(fd);
  ::unsetenv("QLOG2_SYSLOG_SOCKET");
}

}  // namespace
