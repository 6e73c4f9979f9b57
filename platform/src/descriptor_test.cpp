/*
 * Checks the ownership rules of Descriptor: the number it holds is closed once, on destruction,
 * reset or move assignment, while release and moving hand it on still open. The tests ask the
 * kernel about the number as well as the object, because an owner can look empty and still have
 * left a descriptor open.
 */
#include "winenv/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace winenv {
namespace {

// F_GETFD changes nothing and fails on a number that is not open, so it can probe closed ones.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(DescriptorTest, ClosesWhatItHoldsWhenItGoes) {
  const int fd = open_null();
  ASSERT_GE(fd, 0);
  {
    const Descriptor owned(fd);
    EXPECT_TRUE(owned);
    EXPECT_EQ(owned.get(), fd);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));
  EXPECT_FALSE(Descriptor());
  // Any negative number is expected to read back as -1, the one empty value.
  EXPECT_EQ(Descriptor(-5).get(), -1);
}

TEST(DescriptorTest, ReleaseHandsTheNumberOnOpen) {
  const int fd = open_null();
  int handed = -1;
  {
    Descriptor owned(fd);
    handed = owned.release();
    EXPECT_FALSE(owned);
    EXPECT_EQ(owned.get(), -1);
  }
  EXPECT_EQ(handed, fd);
  EXPECT_TRUE(is_open(fd));
  ::close(fd);
}

// The number of a closed descriptor is soon given to the next one opened:
// an owner that closed it once must never close it again.
TEST(DescriptorTest, ANumberIsClosedOnceWhateverTheOwnerDoesAfterwards) {
  int reopened = -1;
  {
    Descriptor owned(open_null());
    const int first = owned.get();
    owned.reset();
    EXPECT_FALSE(is_open(first));
    reopened = open_null();
    // open gives the lowest free number, so the one just closed comes back, provided no other
    // thread opens anything in between.
    ASSERT_EQ(reopened, first);
    owned.reset();
  }
  EXPECT_TRUE(is_open(reopened));
  ::close(reopened);
}

TEST(DescriptorTest, MovingPassesOwnershipAndTheSourceClosesNothing) {
  const int fd = open_null();
  Descriptor kept;
  {
    Descriptor source(fd);
    kept = std::move(source);
    EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    // The number goes from source to kept, to constructed and back to kept, which covers both move
    // construction and move assignment.
    Descriptor constructed(std::move(kept));
    EXPECT_EQ(constructed.get(), fd);
    kept = std::move(constructed);
  }
  EXPECT_TRUE(is_open(fd));
  Descriptor& same = kept;
  // Moving onto itself must neither close the number nor empty the owner.
  kept = std::move(same);
  EXPECT_EQ(kept.get(), fd);
  EXPECT_TRUE(is_open(fd));
  kept = Descriptor();
  EXPECT_FALSE(is_open(fd));
}

TEST(DescriptorTest, ResetClosesTheOldOneAndTakesTheNew) {
  const int first = open_null();
  const int second = open_null();
  Descriptor owned(first);
  // Resetting to the number already held must not close it, or the owner would keep a dead number.
  owned.reset(first);
  EXPECT_TRUE(is_open(first));
  owned.reset(second);
  EXPECT_FALSE(is_open(first));
  EXPECT_EQ(owned.get(), second);
  owned.reset();
  EXPECT_FALSE(is_open(second));
  EXPECT_FALSE(owned);
}

TEST(DescriptorTest, ClosingLeavesErrnoAsItWas) {
  errno = ENOSPC;
  { const Descriptor owned(open_null()); }
  EXPECT_EQ(errno, ENOSPC);
  Descriptor closed_behind_its_back(open_null());
  ::close(closed_behind_its_back.get());
  errno = EACCES;
  closed_behind_its_back.reset();  // close fails with EBADF
  EXPECT_EQ(errno, EACCES);
}

TEST(DescriptorTest, APipeComesAsTwoOwnedCloseOnExecEnds) {
  Descriptor read_end;
  Descriptor write_end;
  ASSERT_TRUE(open_pipe(read_end, write_end));
  for (const int fd : {read_end.get(), write_end.get()}) EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(::write(write_end.get(), "x", 1), 1);
  // Without this the second read below would wait for more data instead of reporting the end.
  write_end.reset();
  char got[2] = {};
  EXPECT_EQ(::read(read_end.get(), got, 2), 1);
  EXPECT_EQ(got[0], 'x');
  EXPECT_EQ(::read(read_end.get(), got, 2), 0);  // the only writer has closed
}

}  // namespace
}  // namespace winenv
