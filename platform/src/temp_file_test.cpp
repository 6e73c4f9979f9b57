#include "winenv/temp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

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
    EXPECT_EQ(name.substr(0, folder.size() + 4), folder + "\\rvp");
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_TRUE(path_exists(name)) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
  std::string formatted;
  EXPECT_EQ(get_temp_file_name("C:\\t", "ab", 0x1234A, formatted), 0x234Au);
  EXPECT_EQ(formatted, "C:\\t\\ab234A.tmp");
  EXPECT_EQ(get_temp_file_name(folder + "\\missing", "x", 0, formatted), 0u);
  EXPECT_EQ(last_error(), error_path_not_found);
}

}  // namespace
}  // namespace winenv
