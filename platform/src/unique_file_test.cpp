/*
 * Tests the making of uniquely named files from a stem, and the removal of those that no process
 * holds any more. Each test has its own TempMachine, passes paths in Windows form and checks the
 * outcome on the host side with to_host_path and lstat or stat. Cases that need a second process
 * or another user start this same binary again in one of the two roles defined here, create_unique
 * and hold_unique.
 */
#include "winenv/unique_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "../testing/child_role.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"
#include "winenv/path.h"

namespace winenv {
namespace {

using testing::TempMachine;

TEST(UniqueFileTest, NamesAreNewPrivateAndUnguessable) {
  TempMachine machine;
  const std::string stem = machine.win("out.txt_temp.");
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string name;
    File file = create_unique_file(stem, name);
    ASSERT_TRUE(file) << last_error();
    ASSERT_EQ(name.rfind(stem, 0), 0u);
    // The name is the stem plus exactly 16 characters; the look-alike names in the removal test
    // below are built around this length.
    EXPECT_EQ(name.size(), stem.size() + 16);
    std::size_t written = 0;
    EXPECT_TRUE(write_file(file, "x", 1, written));
    std::string host;
    ASSERT_TRUE(to_host_path(name, host));
    struct stat st {};
    // lstat does not follow links, so the checks below are about the name itself and not about
    // something it points to.
    ASSERT_EQ(::lstat(host.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The byte written through the returned handle shows up under the returned name, so both mean
    // the same file.
    EXPECT_EQ(st.st_size, 1);
    names.insert(name);
  }
  // The set drops duplicates, so 50 entries mean that no name came twice.
  EXPECT_EQ(names.size(), 50u);
}

TEST(UniqueFileTest, AFileForAnotherOnesPlaceGetsTheAccessOfAnyNewFile) {
  TempMachine machine;
  // A fixed mask makes the expected mode exact: 0666 without 022 is 0644. The mask belongs to the
  // whole process, so it is put back before the first assertion that could leave the test.
  const mode_t mask = ::umask(022);
  std::string name;
  File file = create_unique_file(machine.win("conf.tmp."), name, unique_file_access::as_new_file);
  ::umask(mask);
  ASSERT_TRUE(file) << last_error();
  std::string host;
  ASSERT_TRUE(to_host_path(name, host));
  struct stat st {};
  ASSERT_EQ(::lstat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Tries to make a file with the stem given; exits with the last error.
WINENV_CHILD_ROLE(create_unique) {
  std::string name;
  // An exit status keeps only the low eight bits, so this way of reporting suits small error codes
  // only.
  return create_unique_file(argument, name) ? 0 : static_cast<int>(last_error());
}

TEST(UniqueFileTest, MissingOrUnwritableFoldersFailWithTheSystemsCodes) {
  TempMachine machine;
  std::string name;
  EXPECT_FALSE(create_unique_file(machine.win("missing/x."), name));
  EXPECT_EQ(last_error(), error_path_not_found);
  std::filesystem::create_directories(machine.host("closed"));
  ::chmod(machine.host("closed").c_str(), 0755);
  // The folder belongs to the test's user and only its owner may write to it. Run as root, the
  // child changes to another user and is denied; otherwise the child is the owner itself and
  // succeeds with 0.
  EXPECT_EQ(testing::run_role("create_unique", machine.win("closed/x."), ::geteuid() == 0),
            ::geteuid() == 0 ? static_cast<int>(error_access_denied) : 0);
}

// Makes a held file with the stem given and keeps it until killed.
WINENV_CHILD_ROLE(hold_unique) {
  std::string name;
  File file = create_held_file(argument, name);
  // Leaving without "ready" ends the output, which makes wait_until_ready return false in the
  // parent.
  if (!file) return 1;
  std::printf("ready\n");
  // Standard output is a pipe here and therefore fully buffered; without the flush the line would
  // stay in the child while it sleeps.
  std::fflush(stdout);
  ::pause();
  return 0;
}

mode_t machine_umask() {
  // The mask can be read only by setting it, so it is replaced for a moment and restored.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// The name of a file without its folder.
std::string base_name(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(UniqueFileTest, HeldFilesAreRemovedOnlyOnceTheirHolderIsGone) {
  TempMachine machine;
  const std::string stem = machine.win("out.txt_temp.");
  std::string held_name;
  File held = create_held_file(stem, held_name);
  ASSERT_TRUE(held) << last_error();
  std::string host;
  ASSERT_TRUE(to_host_path(held_name, host));
  struct stat st {};
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string output_name;
  File output = create_held_file(stem, output_name, unique_file_access::as_new_file);
  ASSERT_TRUE(output);
  ASSERT_TRUE(to_host_path(output_name, host));
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(machine_umask()));
  std::string unheld_name;
  // This file stays open during the whole test and is still expected to go: an open handle alone
  // does not protect a file, being made by create_held_file does.
  File unheld = create_unique_file(stem, unheld_name);
  ASSERT_TRUE(unheld);
  std::string closed_name;
  ASSERT_TRUE(create_held_file(stem, closed_name));  // closed at once: abandoned
  // The test never learns the name of the child's file, which is why the later checks compare the
  // number of files and not their names.
  testing::child holder = testing::start_role("hold_unique", stem);
  ASSERT_TRUE(testing::wait_until_ready(holder));
  // Names that only look alike, and what is not a plain file, stay.
  const std::string base = "out.txt_temp.";
  // Each name misses one condition: 4 characters after the stem, 17 characters, another stem, a
  // '-' among the 16, and last a fitting name that is given to a directory.
  const std::vector<std::string> others = {base + "kept", base + "ABCDEFGHIJKLMNOPQ", "other.txt_temp.ABCDEFGHIJKLMNOP",
                                           base + "ABCDEFGHIJKLMNO-", base + "0123456789abcdef"};
  // Stops one short, because the last name is made as a directory below.
  for (std::size_t i = 0; i + 1 < others.size(); ++i) testing::write_host_file(machine.host(others[i]), "x");
  std::filesystem::create_directory(machine.host(others.back()));
  std::filesystem::create_symlink(machine.host(base + "kept"), machine.host(base + "LinkLinkLinkLink"));
  std::set<std::string> before = names_in(machine.host(""));

  remove_abandoned_files(stem);
  std::set<std::string> expected = before;
  expected.erase(base_name(unheld_name));
  expected.erase(base_name(closed_name));
  EXPECT_EQ(names_in(machine.host("")), expected);
  // The holder's file goes with the holder, however it ends.
  ::kill(holder.pid, SIGKILL);
  // The signal only starts the end of the child. Its files are surely closed once it has been
  // waited for, so the removal must come after this.
  testing::wait_for_exit(holder);
  remove_abandoned_files(stem);
  EXPECT_EQ(names_in(machine.host("")).size(), expected.size() - 1);
  // Ours stay while open, and the data in them with them.
  std::size_t written = 0;
  // A write to an unlinked file would succeed as well, so it is the two checks of the names that
  // show the files were spared.
  EXPECT_TRUE(write_file(held, "data", 4, written));
  EXPECT_TRUE(std::filesystem::exists(machine.host(base_name(held_name))));
  EXPECT_TRUE(std::filesystem::exists(machine.host(base_name(output_name))));
  held.close();
  output.close();
  remove_abandoned_files(stem);
  // Three fewer than after the first removal: the killed child's file, held and output.
  EXPECT_EQ(names_in(machine.host("")).size(), expected.size() - 3);
}

}  // namespace
}  // namespace winenv
