#include "winenv/library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../testing/temp_machine.h"
#include "winenv/error.h"
#include "winenv/path.h"

namespace winenv {
namespace {

using testing::TempMachine;

// The plugin is built into the folder of this test program.
std::string plugin_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

TEST(LibraryTest, LoadsByPathAndByBareNameFromTheProgramFolder) {
  for (const std::string& name :
       {to_windows_path(plugin_folder() + "/test_plugin.dll"), std::string("test_plugin.dll")}) {
    Library library = load_library(name);
    ASSERT_TRUE(library) << name << ": " << last_library_error_text();
    auto answer = reinterpret_cast<int (*)()>(get_proc_address(library, "plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(get_proc_address(library, "plugin_missing"), nullptr);
    EXPECT_EQ(last_error(), error_proc_not_found);
    EXPECT_TRUE(library.free());
  }
}

TEST(LibraryTest, MissingFilesAndNonLibrariesHaveTheirCodes) {
  TempMachine machine;
  EXPECT_FALSE(load_library(machine.win("absent.dll")));
  EXPECT_EQ(last_error(), error_mod_not_found);
  EXPECT_FALSE(load_library("absent-everywhere.dll"));
  EXPECT_EQ(last_error(), error_mod_not_found);
  testing::write_host_file(machine.host("text.dll"), "this is not a library\n");
  EXPECT_FALSE(load_library(machine.win("text.dll")));
  EXPECT_EQ(last_error(), error_bad_exe_format);
}

}  // namespace
}  // namespace winenv
