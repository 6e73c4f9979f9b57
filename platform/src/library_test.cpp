/*
 * Loads a small plugin built beside the test program, by full path and by bare name, and calls
 * into it to prove that the right file was loaded. Other cases check the codes for a missing
 * function, a missing file and a file that is no library. The double-byte test moves the process
 * to another current folder, so it has to restore that before it ends.
 */
#include "winenv/library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../testing/scoped_environment.h"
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
    // The lookup gives an untyped address, so the cast must agree with the plugin's real
    // signature.
    auto answer = reinterpret_cast<int (*)()>(get_proc_address(library, "plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(get_proc_address(library, "plugin_missing"), nullptr);
    EXPECT_EQ(last_error(), error_proc_not_found);
    EXPECT_TRUE(library.free());
  }
}

// A bare name whose double-byte character has '\' as its second byte is still
// a bare name: it is found beside the program, not in the current folder.
TEST(LibraryTest, ABareDoubleByteNameIsFoundBesideTheProgram) {
  TempMachine machine;
  testing::ScopedEnvironment env;
  env.set("WINENV_CODEPAGE", "932");
  // The process id keeps test processes running at the same time from colliding over the link, as
  // they share the program's folder.
  const std::string name = "\x95\x5C" + std::to_string(::getpid()) + ".dll";  // U+8868
  const std::filesystem::path beside = plugin_folder() + "/" + name;
  // The relative target is resolved from the link's own folder, where the plugin lies.
  std::filesystem::create_symlink("test_plugin.dll", beside);
  const std::filesystem::path original = std::filesystem::current_path();
  // With the current folder elsewhere, a successful load can only have come from the program's
  // folder.
  std::filesystem::current_path(machine.work());
  Library library = load_library(name);
  // The folder and the link are put right before the assertion, because a failed ASSERT_TRUE
  // leaves the test at once. Removing the link does not disturb a library that is already mapped.
  std::filesystem::current_path(original);
  std::filesystem::remove(beside);
  ASSERT_TRUE(library) << last_library_error_text();
  EXPECT_NE(get_proc_address(library, "plugin_answer"), nullptr);
}

TEST(LibraryTest, MissingFilesAndNonLibrariesHaveTheirCodes) {
  TempMachine machine;
  EXPECT_FALSE(load_library(machine.win("absent.dll")));
  EXPECT_EQ(last_error(), error_mod_not_found);
  EXPECT_FALSE(load_library("absent-everywhere.dll"));
  EXPECT_EQ(last_error(), error_mod_not_found);
  // The file exists this time, so the failure is about its content and gets a different code from
  // the two above.
  testing::write_host_file(machine.host("text.dll"), "this is not a library\n");
  EXPECT_FALSE(load_library(machine.win("text.dll")));
  EXPECT_EQ(last_error(), error_bad_exe_format);
}

}  // namespace
}  // namespace winenv
