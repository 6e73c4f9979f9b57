// The tools' file layer on a private machine: replacements that never touch
// another run's file, leftovers removed only when their writer is gone,
// refused links, the configuration lock between processes, an output file
// that cannot be written whole, and the C library's words for an error.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "child_role.h"
#include "conf_lock.h"
#include "file_io.h"
#include "temp_machine.h"
#include "web_support.h"
#include "winenv/error.h"
#include "winenv/lock.h"

namespace web {
namespace {

using winenv::testing::read_host_file;
using winenv::testing::TempMachine;
using winenv::testing::write_host_file;
namespace fs = std::filesystem;

const content_producer new_text = [](const std::function<int(std::string_view)>& sink) { return sink("new\n"); };

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CErrorTextTest, SaysWhatTheCodeMeans) {
  const std::pair<std::uint32_t, int> rows[] = {
      {winenv::error_file_not_found, ENOENT},    {winenv::error_access_denied, EACCES},
      {winenv::error_write_protect, EROFS},      {winenv::error_disk_full, ENOSPC},
      {winenv::error_sharing_violation, EACCES},
  };
  for (const auto& [code, c_error] : rows) EXPECT_EQ(c_error_text(code), std::strerror(c_error)) << code;
}

TEST(ReplaceFileTest, RemovesOnlyLeftoversWhoseWriterIsGone) {
  TempMachine machine;
  write_host_file(machine.host("conf"), "old\n");
  const std::string dead = "conf.tmp.AAAAAAAAAAAAAAAA";
  const std::string live = "conf.tmp.BBBBBBBBBBBBBBBB";
  for (const std::string& name : {std::string("conf.tmp"), dead, live, std::string("conf.tmp.other")}) {
    write_host_file(machine.host(name), "left");
  }
  // A link where a run's file would be is removed itself, never followed.
  write_host_file(machine.host("victim"), "untouched");
  fs::create_symlink(machine.host("victim"), machine.host("conf.tmp.CCCCCCCCCCCCCCCC"));
  // Another run writing its file now holds a lock on it.
  winenv::File writing = winenv::open_file(machine.win(live), winenv::generic_read | winenv::generic_write,
                                           winenv::share_read, winenv::disposition::open_existing);
  ASSERT_TRUE(winenv::lock_file(writing, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately));

  file_failure failure;
  ASSERT_EQ(replace_file_content(machine.win("conf"), machine.win("conf"), new_text, failure), replace_result::done)
      << failure.reason;
  EXPECT_EQ(read_host_file(machine.host("conf")), "new\n");
  EXPECT_EQ(read_host_file(machine.host(live)), "left");
  EXPECT_EQ(read_host_file(machine.host("victim")), "untouched");
  EXPECT_EQ(names_in(machine.work()), (std::vector<std::string>{"conf", live, "conf.tmp.other", "victim"}));

  // A run that fails part way takes its own file away with it.
  const content_producer failing = [](const std::function<int(std::string_view)>& sink) {
    sink("half");
    return -1;
  };
  EXPECT_EQ(replace_file_content(machine.win("conf"), machine.win("conf"), failing, failure), replace_result::failed);
  EXPECT_EQ(read_host_file(machine.host("conf")), "new\n");
  EXPECT_EQ(names_in(machine.work()), (std::vector<std::string>{"conf", live, "conf.tmp.other", "victim"}));
}

TEST(ReplaceFileTest, ALinkIsReplacedThroughOrRefusedAsAsked) {
  TempMachine machine;
  write_host_file(machine.host("elsewhere/target"), "old\n");
  fs::create_symlink(machine.host("elsewhere/target"), machine.host("conf"));
  file_failure failure;
  EXPECT_EQ(replace_file_content(machine.win("conf"), machine.win("conf"), new_text, failure, link_handling::refuse),
            replace_result::failed);
  EXPECT_STREQ(failure.action, "open");
  EXPECT_STREQ(failure.call, "fopen");
  EXPECT_EQ(failure.reason, std::strerror(ELOOP));
  EXPECT_EQ(read_host_file(machine.host("elsewhere/target")), "old\n");
  EXPECT_EQ(names_in(machine.work()), (std::vector<std::string>{"conf", "elsewhere"}));

  ASSERT_EQ(replace_file_content(machine.win("conf"), machine.win("conf"), new_text, failure), replace_result::done);
  EXPECT_TRUE(fs::is_symlink(machine.host("conf")));
  EXPECT_EQ(read_host_file(machine.host("elsewhere/target")), "new\n");
}

// Writes half of what it is given, then finds the disk full.
bool write_until_full(winenv::File& file, const void* data, std::size_t size, std::size_t& written) {
  winenv::write_file(file, data, size / 2, written);
  winenv::set_last_error(winenv::error_disk_full);
  return false;
}

TEST(SpillTextTest, AnOutputFileThatCannotBeWrittenWholeIsRemoved) {
  TempMachine machine;
  for (const bool existed : {false, true}) {
    if (existed) write_host_file(machine.host("out.txt"), "Listen=80\n");
    spill_text viewed;
    viewed.text() = "Listen=8080\nServerName=www\n";
    file_failure failure;
    EXPECT_FALSE(viewed.write_to(machine.win("out.txt"), failure, write_until_full));
    EXPECT_STREQ(failure.action, "write");
    EXPECT_STREQ(failure.call, "fputs");
    EXPECT_EQ(failure.reason, std::strerror(ENOSPC));
    EXPECT_FALSE(fs::exists(machine.host("out.txt"))) << "existed before: " << existed;
  }
}

// Holds the configuration lock of the file named until it is stopped.
WINENV_CHILD_ROLE(hold_configuration_lock) {
  configuration_lock lock;
  file_failure failure;
  if (!lock.acquire(argument, std::chrono::milliseconds(0), failure)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}

TEST(ConfigurationLockTest, OneRunAtATimeAndAWaitThatEnds) {
  TempMachine machine;
  const std::string conf = machine.win("rovedo.conf");
  winenv::testing::child holder = winenv::testing::start_role("hold_configuration_lock", conf);
  ASSERT_TRUE(winenv::testing::wait_until_ready(holder));

  configuration_lock waiting;
  file_failure failure;
  EXPECT_FALSE(waiting.acquire(conf, std::chrono::milliseconds(100), failure));
  EXPECT_STREQ(failure.action, "lock");
  EXPECT_STREQ(failure.call, "LockFileEx");
  EXPECT_EQ(failure.reason,
            "The process cannot access the file because another process has locked a portion of the file.");

  ::kill(holder.pid, SIGTERM);
  winenv::testing::wait_for_exit(holder);
  EXPECT_TRUE(waiting.acquire(conf, std::chrono::milliseconds(0), failure)) << failure.reason;
  EXPECT_EQ(waiting.path(), conf + ".lock");

  // The same file locked twice in one process is still one holder at a time.
  configuration_lock second;
  EXPECT_FALSE(second.acquire(conf, std::chrono::milliseconds(0), failure));

  configuration_lock nowhere;
  EXPECT_FALSE(nowhere.acquire(machine.win("missing/rovedo.conf"), std::chrono::milliseconds(0), failure));
  EXPECT_STREQ(failure.action, "open");
  EXPECT_EQ(failure.reason, std::strerror(ENOENT));
}

}  // namespace
}  // namespace web
