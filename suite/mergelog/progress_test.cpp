// The progress line: drawn on a terminal, never on a pipe or a file, and
// removed before a message.
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "message_writer.h"
#include "swapped_error.h"

namespace mergelog {
namespace {

// Standard error on `fd` while it lives.
using error_on = testing_support::swapped_error;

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
  EXPECT_NE(shown.find("nuvixmergelog: 1 files merged, 0 records, 3.0 MB read"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[KZVCS15153-W"), std::string::npos) << shown;

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  {
    error_on swap(pipe_ends[1]);
    a_run();
  }
  ::close(pipe_ends[1]);
  EXPECT_EQ(drain(pipe_ends[0]), "ZVCS15153-W No log records to be merged were found.\r\n");
  for (int fd : {master, terminal, pipe_ends[0]}) ::close(fd);
}

}  // namespace
}  // namespace mergelog
