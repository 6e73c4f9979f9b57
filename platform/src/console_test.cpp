#include "winenv/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "swapped_error.h"

namespace winenv {
namespace {

using testing_support::swapped_error;

TEST(ConsoleTest, ATerminalIsAConsoleAPipeAFileAndAClosedStreamAreNot) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int file = ::open("/dev/null", O_WRONLY);
  {
    swapped_error swap(terminal);
    EXPECT_TRUE(is_console(standard_stream::error));
  }
  {
    swapped_error swap(pipe_ends[1]);
    EXPECT_FALSE(is_console(standard_stream::error));
  }
  {
    swapped_error swap(file);
    EXPECT_FALSE(is_console(standard_stream::error));
  }
  for (int fd : {terminal, master, pipe_ends[0], pipe_ends[1], file}) ::close(fd);
}

}  // namespace
}  // namespace winenv
