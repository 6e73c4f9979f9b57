/*
 * Checks the names that get_temp_file_name returns, the files it creates and its error for a
 * missing folder, then repeats the creation in a folder whose double-byte name ends in the byte of
 * a backslash.
 */
#include "winenv/temp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "../testing/scoped_environment.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/path.h"

namespace winenv {
namespace {

TEST(TempFileTest, NamesAreCreatedUniqueAndFormattedFromTheirNumber) {
  testing::TempMachine machine;
  const std::string folder = to_windows_path(machine.work());
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name;
    ASSERT_NE(get_temp_file_name(folder, "rvpX", 0, name), 0u);
    // The four characters after the folder are the separator and the prefix cut to three, so the X
    // is gone.
    EXPECT_EQ(name.substr(0, folder.size() + 4), folder + "\\rvp");
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_TRUE(path_exists(name)) << name;
    names.insert(name);
  }
  // A repeated name would shrink the set below 20.
  EXPECT_EQ(names.size(), 20u);
  std::string formatted;
  // Only the low 16 bits of the number count, in the name and in the result alike.
  EXPECT_EQ(get_temp_file_name("C:\\t", "ab", 0x1234A, formatted), 0x234Au);
  EXPECT_EQ(formatted, "C:\\t\\ab234A.tmp");
  EXPECT_EQ(get_temp_file_name(folder + "\\missing", "x", 0, formatted), 0u);
  EXPECT_EQ(last_error(), error_path_not_found);
}

// A folder whose name ends in a double-byte character with '\' as its second
// byte still gets a separator before the name.
TEST(TempFileTest, NamesGoInsideAFolderEndingInADoubleByteCharacter) {
  testing::TempMachine machine;
  testing::ScopedEnvironment env;
  env.set("WINENV_CODEPAGE", "932");
  // The second byte, 0x5C, equals a backslash; a check of the last byte alone would take it for a
  // separator and leave out the real one.
  const std::string folder_name = "\x95\x5C";  // U+8868
  std::filesystem::create_directories(machine.host(folder_name));
  const std::string folder = machine.win(folder_name);
  std::string name;
  const std::uint32_t number = get_temp_file_name(folder, "RVP", 0, name);
  ASSERT_NE(number, 0u);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", number);
  EXPECT_EQ(name, folder + "\\RVP" + digits + ".tmp");
  // Looking from the host side proves that the file lies inside the folder and not beside it.
  EXPECT_TRUE(std::filesystem::exists(machine.host(folder_name + "/RVP" + digits + ".tmp")));
}

}  // namespace
}  // namespace winenv
