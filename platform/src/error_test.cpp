/*
 * Checks the translation between errno values and Windows codes in both directions, the last error
 * of each thread, and the message texts. The directions have separate tables because they are not
 * inverses: ENOTDIR becomes error_path_not_found, which goes back as ENOENT.
 */
#include "winenv/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace winenv {
namespace {

TEST(ErrorTest, ErrnoValuesMapToTheWindowsCodesCallersTest) {
  const std::pair<int, std::uint32_t> rows[] = {
      {ENOENT, error_file_not_found},
      {ENOTDIR, error_path_not_found},
      {EACCES, error_access_denied},
      {EPERM, error_access_denied},
      {EEXIST, error_already_exists},
      {ENOTEMPTY, error_dir_not_empty},
      {ENOSPC, error_disk_full},
      {EPIPE, error_broken_pipe},
      {EBADF, error_invalid_handle},
      {EXDEV, error_not_same_device},
      {ENOMEM, error_not_enough_memory},
      {EROFS, error_write_protect},
      {0, error_success},
  };
  for (const auto& [value, code] : rows) EXPECT_EQ(error_from_errno(value), code) << value;
}

TEST(ErrorTest, WindowsCodesMapBackToTheCLibrarysErrno) {
  // Both not-found codes fold into ENOENT here, and ENOTDIR comes from error_directory.
  const std::pair<std::uint32_t, int> rows[] = {
      {error_file_not_found, ENOENT},   {error_path_not_found, ENOENT},
      {error_access_denied, EACCES},    {error_already_exists, EEXIST},
      {error_dir_not_empty, ENOTEMPTY}, {error_disk_full, ENOSPC},
      {error_directory, ENOTDIR},       {error_filename_exceed_range, ENAMETOOLONG},
      {error_write_protect, EROFS},     {error_success, 0},
  };
  for (const auto& [code, value] : rows) EXPECT_EQ(errno_from_error(code), value) << code;
}

TEST(ErrorTest, TheLastErrorBelongsToTheThread) {
  set_last_error(error_access_denied);
  // The new thread must start at error_success although this one has just stored a failure.
  // Joining at once makes sure its own store has happened before the check below.
  std::thread([] {
    EXPECT_EQ(last_error(), error_success);
    set_last_error(error_lock_violation);
  }).join();
  EXPECT_EQ(last_error(), error_access_denied);
}

TEST(ErrorTest, MessagesEndInCrLfAndUnknownCodesHaveNone) {
  EXPECT_EQ(format_message(error_access_denied), "Access is denied.\r\n");
  EXPECT_EQ(format_message(error_file_not_found), "The system cannot find the file specified.\r\n");
  // The codes are plain numbers, so this also checks that the named constants in the table have
  // these values.
  for (std::uint32_t code : {2u, 3u, 5u, 32u, 33u, 109u, 121u, 126u, 127u, 183u, 145u, 231u, 232u, 112u, 1300u}) {
    EXPECT_TRUE(format_message(code).has_value()) << code;
  }
  // Cleared first, so the code seen below must come from the failed lookup.
  set_last_error(error_success);
  EXPECT_FALSE(format_message(987654).has_value());
  EXPECT_EQ(last_error(), error_mr_mid_not_found);
}

}  // namespace
}  // namespace winenv
