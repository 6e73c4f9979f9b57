#include "server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "batch_install.h"
#include "child_role.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/lock.h"
#include "winenv/path.h"

namespace batch {
namespace {

using testing::BatchInstall;

// Holds byte 0 of a lock file as a batch server does. The argument is the
// host path, then '|' and the text to write; an empty text writes this
// process's id followed by CR LF.
WINENV_CHILD_ROLE(server_lock) {
  const auto bar = argument.find('|');
  const std::string path = argument.substr(0, bar);
  std::string text = argument.substr(bar + 1);
  if (text.empty()) text = std::to_string(::getpid()) + "\r\n";
  if (text == "(none)") text.clear();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  winenv::File file = winenv::open_file(winenv::to_windows_path(path), winenv::generic_read | winenv::generic_write,
                                        winenv::share_read | winenv::share_write, winenv::disposition::create_always);
  std::size_t written = 0;
  if (!file || !winenv::lock_file(file, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately) ||
      !winenv::write_file(file, text.data(), text.size(), written)) {
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  ::pause();
  return 0;
}

WINENV_CHILD_ROLE(server_pid) {
  std::uint32_t pid = 0;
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
  std::printf("down=%d\n", rti_check_process_down(process, pid, argument.c_str()));
  return 0;
}

class ServerTest : public ::testing::Test {
 protected:
  std::string lock_path(const std::string& server) const {
    return install.ejb_home() + "/spool/" + server + "/Quorv_RT_EJBServer.lock";
  }
  winenv::testing::child hold(const std::string& server, const std::string& text = {}) {
    winenv::testing::child holder = winenv::testing::start_role("server_lock", lock_path(server) + "|" + text);
    EXPECT_TRUE(winenv::testing::wait_until_ready(holder));
    return holder;
  }
  static void stop(winenv::testing::child& holder) {
    ::kill(holder.pid, SIGKILL);
    winenv::testing::wait_for_exit(holder);
  }
  BatchInstall install;
};

TEST_F(ServerTest, NoSpoolFolderOrALeftoverLockFileMeansNotRunning) {
  EXPECT_EQ(install.run("server_pid", "srv").out, "result=1 pid=0\n");
  winenv::testing::write_host_file(lock_path("srv"), "4242\r\n");
  const auto leftover = install.run("server_pid", "srv");
  EXPECT_EQ(leftover.out, "result=1 pid=0\n");
  EXPECT_EQ(leftover.err, "");
}

TEST_F(ServerTest, ARunningServerIsFoundWithItsProcessId) {
  winenv::testing::child holder = hold("srv");
  EXPECT_EQ(install.run("server_pid", "srv").out, "result=0 pid=" + std::to_string(holder.pid) + "\n");
  stop(holder);
  EXPECT_EQ(install.run("server_pid", "srv").out, "result=1 pid=0\n");
}

TEST_F(ServerTest, AServerThatHasNotWrittenItsIdYetIsStillStarting) {
  winenv::testing::child holder = hold("srv", "(none)");
  const auto result = install.run("server_pid", "srv");
  EXPECT_EQ(result.out, "result=1 pid=0\n");
  EXPECT_EQ(result.err, "");
  stop(holder);
}

TEST_F(ServerTest, ALockFileWithoutAProcessIdNamesNoProcess) {
  for (const std::string text : {"garbage", "", "-1\r\n", "0"}) {
    winenv::testing::child holder = hold("srv", text.empty() ? " \t\r\n" : text);
    const auto result = install.run("server_pid", "srv");
    EXPECT_EQ(result.out, "result=-1 pid=0\n") << text;
    EXPECT_EQ(result.err,
              "ZVBT40062-E An error has occurred in the system call(name = OpenProcess,errno = 87,line = 449,at = "
              "rti_get_server_pid).\n")
        << text;
    EXPECT_EQ(::kill(holder.pid, 0), 0) << "the holder must be untouched";
    stop(holder);
  }
}

TEST_F(ServerTest, AnAccountWithoutTheDebugPrivilegeCannotReachTheServer) {
  winenv::testing::child holder = hold("srv");
  harness::run_options nobody;
  nobody.as_unprivileged_user = true;
  const auto result = install.run("server_pid", "srv", nobody);
  EXPECT_EQ(result.out, "result=-1 pid=0\n");
  EXPECT_EQ(result.err,
            "ZVBT40062-E An error has occurred in the system call(name = AdjustTokenPrivileges,errno = 1300,line = "
            "121,at = rti_adjust_privileges).\n"
            "ZVBT55044-E The server cannot be accessed. (server name = srv, reason = Permission denied, details = "
            "btbatch(427), errno = -1)\n");
  stop(holder);
}

TEST_F(ServerTest, AServerThatEndsDuringTheWaitIsSeenToEnd) {
  winenv::testing::child holder = hold("srv");
  harness::run_result watched;
  std::thread watcher([&] { watched = install.run("watch", "srv"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop(holder);
  watcher.join();
  EXPECT_EQ(watched.status, 0) << watched.err;
  EXPECT_EQ(watched.out.substr(0, 7), "down=0\n");
  EXPECT_EQ(watched.out.substr(watched.out.size() - 7), "down=1\n");
}

TEST_F(ServerTest, AForcedStopEndsTheServer) {
  winenv::testing::child holder = hold("srv");
  const auto result = install.run("force_stop", "srv");
  EXPECT_EQ(result.out, "stop=0\ndown=1\n");
  EXPECT_EQ(winenv::testing::wait_for_exit(holder), 128 + SIGKILL);
}

TEST(ForceStopTest, AProcessThatHasJustEndedCountsAsStopped) {
  winenv::process_start start;
  start.application = "/bin/sh";
  start.arguments = {"-c", "exit 0"};
  winenv::Process child = winenv::create_process(start);
  ASSERT_TRUE(child);
  ASSERT_EQ(winenv::wait_for_process(child, winenv::infinite), winenv::wait_object_0);
  EXPECT_EQ(rti_force_stop_server(child), 0);
  EXPECT_EQ(rti_check_process_down(child, child.id(), "srv"), 1);
  winenv::Process none;
  EXPECT_EQ(rti_force_stop_server(none), -1);
  EXPECT_EQ(rti_check_process_down(none, 0, "srv"), -1);
}

}  // namespace
}  // namespace batch
