// The progress line: drawn on a terminal, never on a pipe or a file, and
// removed before a message.
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "file_records.h"
#include "message_writer.h"
#include "record_store.h"
#include "swapped_error.h"
#include "temp_machine.h"
#include "work_file.h"

namespace mergelog {
namespace {

// Standard error on `fd` while it lives.
using error_on = testing_support::swapped_error;

// The two ends of a terminal; standard error on `terminal` makes the display draw.
struct terminal_pair {
  terminal_pair() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // If any step fails, `terminal` stays -1, which the test checks before using it.
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
      terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
  }
  ~terminal_pair() {
    for (int fd : {master, terminal}) {
      if (fd >= 0) ::close(fd);
    }
  }
  int master = -1;
  int terminal = -1;
};

// Collects what is waiting on `fd` and stops after 100 ms without data, at the end of the input or
// on a read error. The time limit is needed for the terminal, whose other end is still open and so
// gives no end of input.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, 100) > 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// The quiet time is zero, so the first update draws at once; the redraw interval keeps its default
// of 200 ms, so the second update normally draws nothing. The explicit clear removes the line, and
// the one inside write_message then finds nothing to remove.
void a_run() {
  progress_start(std::chrono::milliseconds(0));
  progress_file_done(3u << 20);
  progress_merging(1234, 1u << 20);
  progress_clear();
  set_log_file("");
  write_message("ZVCS15153-W No log records to be merged were found.", {}, target::console);
}

TEST(ProgressTest, ShownOnATerminalOnlyAndClearedBeforeMessages) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  {
    error_on swap(terminal);
    a_run();
  }
  const std::string shown = drain(master);
  // 3u << 20 is 3145728 bytes, shown as 3.0 MB. The records are still 0 because this line is drawn
  // by progress_file_done, before progress_merging reports 1234.
  EXPECT_NE(shown.find("nuvixmergelog: 1 files merged, 0 records, 3.0 MB read"), std::string::npos) << shown;
  // The erase sequence must stand directly before the message, with nothing drawn in between.
  EXPECT_NE(shown.find("\r\033[KZVCS15153-W"), std::string::npos) << shown;

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  {
    error_on swap(pipe_ends[1]);
    a_run();
  }
  ::close(pipe_ends[1]);
  // The whole output is compared here, so even a lone erase sequence on a pipe would fail the
  // test.
  EXPECT_EQ(drain(pipe_ends[0]), "ZVCS15153-W No log records to be merged were found.\r\n");
  for (int fd : {master, terminal, pipe_ends[0]}) ::close(fd);
}

// A file read while the output is written (as every large file is) counts
// its records as they are merged, not as none.
TEST(ProgressTest, RecordsOfFilesReadWhileTheOutputIsWrittenAreCounted) {
  winenv::testing::TempMachine machine;
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    // The 3000 lines run from 10:00:00 to 10:49:59, one per second, so the time stamps are
    // distinct and already in order.
    std::snprintf(line, sizeof line, "2025/05/06 10:%02d:%02d event %d\n", i / 60 % 60, i % 60, i);
    text += line;
  }
  winenv::testing::write_host_file(machine.host("app.log"), text);
  merge_target target;
  target.stored_format = "YYYY/MM/DD hh:mm:ss";
  target.where = {'P', 0};
  const time_range range{earliest_start, latest_end};
  work_file work(machine.win("out.txt"));
  work_file result(machine.win("out.txt"), work_file::use::output);
  record_store store(work, minimum_memory_budget);
  // Makes sure that the small memory budget really selects streaming for this file; otherwise the
  // test would not reach the case it is about.
  ASSERT_TRUE(store.wants_stream(text.size()));
  winenv::File input = winenv::open_file(machine.win("app.log"), winenv::generic_read, winenv::share_read,
                                         winenv::disposition::open_existing);
  ASSERT_TRUE(input);
  store.add_stream(std::make_unique<file_records>(file_bytes(std::move(input)), target, "app.log", range, 2025,
                                                  store.stream_block()));
  terminal_pair pair;
  ASSERT_GE(pair.terminal, 0);
  // Both flags start at the opposite of the expected result, so write_sorted has to change them.
  bool nothing = true;
  bool written = false;
  {
    error_on swap(pair.terminal);
    // With both intervals at zero each update is drawn, so the final counts are sure to appear in
    // the terminal's text.
    progress_start(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    // Counts the file as merged before its records are read, which is where "1 files merged" comes
    // from.
    progress_file_done(0);
    written = store.write_sorted(result, nothing);
    progress_clear();
  }
  EXPECT_TRUE(written);
  EXPECT_FALSE(nothing);
  const std::string shown = drain(pair.master);
  // The semicolon belongs to the form of the line used while writing. The input is only 91890
  // bytes, about 0.1 MB, so 0.2 MB can only be the size of the output.
  EXPECT_NE(shown.find("nuvixmergelog: 1 files merged, 3000 records; 0.2 MB of output written"), std::string::npos)
      << shown;
  EXPECT_EQ(store.records(), 3000u);
  result.remove();
  work.remove();
}

}  // namespace
}  // namespace mergelog
