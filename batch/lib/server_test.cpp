/*
 * Checks the server lookup, the watch and the forced stop against a child process that really
 * holds a lock file. The functions under test run in child roles of their own, which print the
 * return values for the tests to compare along with the error output. LockHolder plays the server:
 * its lock makes the server count as running, and its text supplies the process id.
 */
#include "server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "batch_install.h"
#include "child_role.h"
#include "lock_holder.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/lock.h"
#include "winenv/path.h"

namespace batch {
namespace {

using testing::BatchInstall;
using winenv::testing::LockHolder;

WINENV_CHILD_ROLE(server_pid) {
  std::uint32_t pid = 0;
  // Both outputs start empty, so "pid=0" in the expected text shows that a failed lookup left the
  // id alone.
  winenv::Process process;
  const int result = rti_get_server_pid(argument.c_str(), &pid, &process);
  std::printf("result=%d pid=%u\n", result, pid);
  return 0;
}

// Finds the server, then reports each one-second check until it has ended.
WINENV_CHILD_ROLE(watch) {
  std::uint32_t pid = 0;
  winenv::Process process;
  if (rti_get_server_pid(argument.c_str(), &pid, &process) != 0) return 1;
  // Ten rounds of at most a second bound the watch if the server never ends.
  for (int i = 0; i < 10; ++i) {
    const int down = rti_check_process_down(process, pid, argument.c_str());
    std::printf("down=%d\n", down);
    if (down != 0) break;
  }
  return 0;
}

WINENV_CHILD_ROLE(force_stop) {
  std::uint32_t pid = 0;
  winenv::Process process;
  if (rti_get_server_pid(argument.c_str(), &pid, &process) != 0) return 1;
  std::printf("stop=%d\n", rti_force_stop_server(process));
  // The check waits up to a second, which gives the terminated process time to end.
  std::printf("down=%d\n", rti_check_process_down(process, pid, argument.c_str()));
  return 0;
}

class ServerTest : public ::testing::Test {
 protected:
  // The host's spelling of the path that rti_server_lock_file builds with backslashes.
  std::string lock_path(const std::string& server) const {
    return install.ejb_home() + "/spool/" + server + "/Quorv_RT_EJBServer.lock";
  }
  // What a running server keeps in its lock file.
  static constexpr const char* own_id = "{pid}\r\n";
  BatchInstall install;
};

TEST_F(ServerTest, NoSpoolFolderOrALeftoverLockFileMeansNotRunning) {
  EXPECT_EQ(install.run("server_pid", "srv").out, "result=1 pid=0\n");
  // The file holds a plausible id but nobody locks it, so the id must not be used. Neither case is
  // an error, hence the empty error output.
  winenv::testing::write_host_file(lock_path("srv"), "4242\r\n");
  const auto leftover = install.run("server_pid", "srv");
  EXPECT_EQ(leftover.out, "result=1 pid=0\n");
  EXPECT_EQ(leftover.err, "");
}

TEST_F(ServerTest, ARunningServerIsFoundWithItsProcessId) {
  LockHolder holder(lock_path("srv"), own_id);
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(install.run("server_pid", "srv").out, "result=0 pid=" + std::to_string(holder.pid()) + "\n");
  // The file's text stays as it was; only the lock is gone, and that alone changes the answer.
  holder.end();
  EXPECT_EQ(install.run("server_pid", "srv").out, "result=1 pid=0\n");
}

TEST_F(ServerTest, AServerThatHasNotWrittenItsIdYetIsStillStarting) {
  // The file is locked but empty, which is the state between taking the lock and writing the id.
  const LockHolder holder(lock_path("srv"), "");
  ASSERT_TRUE(holder.holding());
  const auto result = install.run("server_pid", "srv");
  EXPECT_EQ(result.out, "result=1 pid=0\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(ServerTest, ALockFileWithoutAProcessIdNamesNoProcess) {
  // An empty entry stands for blanks, because a truly empty file would mean a starting server. All
  // four texts give a number that is not positive, so process 0 is asked for and the open fails
  // with error 87. Passing -1 on as an id could address a whole group of processes.
  for (const std::string text : {"garbage", "", "-1\r\n", "0"}) {
    LockHolder holder(lock_path("srv"), text.empty() ? " \t\r\n" : text);
    ASSERT_TRUE(holder.holding()) << text;
    const auto result = install.run("server_pid", "srv");
    EXPECT_EQ(result.out, "result=-1 pid=0\n") << text;
    EXPECT_EQ(result.err,
              "ZVBT40062-E An error has occurred in the system call(name = OpenProcess,errno = 87,line = 449,at = "
              "rti_get_server_pid).\n")
        << text;
    // Signal 0 delivers nothing and only tests that the process still exists.
    EXPECT_EQ(::kill(holder.pid(), 0), 0) << "the holder must be untouched";
  }
}

TEST_F(ServerTest, AnAccountWithoutTheDebugPrivilegeCannotReachTheServer) {
  const LockHolder holder(lock_path("srv"), own_id);
  ASSERT_TRUE(holder.holding());
  // Two messages are expected in this order: the failed privilege call reports itself, then the
  // lookup adds that the server cannot be accessed.
  harness::run_options nobody;
  nobody.as_unprivileged_user = true;
  const auto result = install.run("server_pid", "srv", nobody);
  EXPECT_EQ(result.out, "result=-1 pid=0\n");
  EXPECT_EQ(result.err,
            "ZVBT40062-E An error has occurred in the system call(name = AdjustTokenPrivileges,errno = 1300,line = "
            "121,at = rti_adjust_privileges).\n"
            "ZVBT55044-E The server cannot be accessed. (server name = srv, reason = Permission denied, details = "
            "btbatch(427), errno = -1)\n");
}

TEST_F(ServerTest, AServerThatEndsDuringTheWaitIsSeenToEnd) {
  LockHolder holder(lock_path("srv"), own_id);
  ASSERT_TRUE(holder.holding());
  harness::run_result watched;
  // The watch blocks until its child ends, so it runs in a thread while this one ends the holder.
  // Its result may be read only after the join.
  std::thread watcher([&] { watched = install.run("watch", "srv"); });
  // The end is meant to fall into the second one-second check: the first reports down=0 after 1000
  // ms, and a later one reports down=1. Only the first and last seven characters, one line each,
  // are compared, so the number of checks between them may vary with the start-up time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  holder.end();
  watcher.join();
  EXPECT_EQ(watched.status, 0) << watched.err;
  EXPECT_EQ(watched.out.substr(0, 7), "down=0\n");
  EXPECT_EQ(watched.out.substr(watched.out.size() - 7), "down=1\n");
}

TEST_F(ServerTest, AForcedStopEndsTheServer) {
  LockHolder holder(lock_path("srv"), own_id);
  ASSERT_TRUE(holder.holding());
  const auto result = install.run("force_stop", "srv");
  EXPECT_EQ(result.out, "stop=0\ndown=1\n");
  // A process ended by a signal is reported as 128 plus the signal's number, here 137.
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
}

TEST(ForceStopTest, AProcessThatHasJustEndedCountsAsStopped) {
  winenv::process_start start;
  start.application = "/bin/sh";
  start.arguments = {"-c", "exit 0"};
  winenv::Process child = winenv::create_process(start);
  ASSERT_TRUE(child);
  // The wait makes sure the child has ended before the stop is tried, while its handle is still
  // open.
  ASSERT_EQ(winenv::wait_for_process(child, winenv::infinite), winenv::wait_object_0);
  EXPECT_EQ(rti_force_stop_server(child), 0);
  EXPECT_EQ(rti_check_process_down(child, child.id(), "srv"), 1);
  // An object without a process is an error for both functions, unlike a process that has ended.
  winenv::Process none;
  EXPECT_EQ(rti_force_stop_server(none), -1);
  EXPECT_EQ(rti_check_process_down(none, 0, "srv"), -1);
}

}  // namespace
}  // namespace batch
