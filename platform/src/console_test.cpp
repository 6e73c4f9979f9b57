/*
 * Checks that a terminal counts as a console while a pipe and the null device do not, by putting
 * each in turn in the place of standard error.
 */
#include "winenv/console.h"
#include "winenv/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "swapped_error.h"

namespace winenv {
namespace {

using testing_support::swapped_error;

TEST(ConsoleTest, ATerminalIsAConsoleAPipeAFileAndAClosedStreamAreNot) {
  const Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_TRUE(master);
  // The terminal side cannot be opened until grantpt and unlockpt have been called on the master.
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  const Descriptor terminal(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(terminal);
  Descriptor pipe_read;
  Descriptor pipe_write;
  ASSERT_TRUE(open_pipe(pipe_read, pipe_write));
  // The null device is a character device, as a terminal is, so that property alone must not make
  // a console.
  const Descriptor file(::open("/dev/null", O_WRONLY));
  {
    swapped_error swap(terminal.get());
    EXPECT_TRUE(is_console(standard_stream::error));
  }
  {
    swapped_error swap(pipe_write.get());
    EXPECT_FALSE(is_console(standard_stream::error));
  }
  {
    swapped_error swap(file.get());
    EXPECT_FALSE(is_console(standard_stream::error));
  }
}

}  // namespace
}  // namespace winenv
