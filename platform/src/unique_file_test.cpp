#include "winenv/unique_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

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
    EXPECT_EQ(name.size(), stem.size() + 16);
    std::size_t written = 0;
    EXPECT_TRUE(write_file(file, "x", 1, written));
    std::string host;
    ASSERT_TRUE(to_host_path(name, host));
    struct stat st {};
    ASSERT_EQ(::lstat(host.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 1);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
}

TEST(UniqueFileTest, AFileForAnotherOnesPlaceGetsTheAccessOfAnyNewFile) {
  TempMachine machine;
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
  return create_unique_file(argument, name) ? 0 : static_cast<int>(last_error());
}

TEST(UniqueFileTest, MissingOrUnwritableFoldersFailWithTheSystemsCodes) {
  TempMachine machine;
  std::string name;
  EXPECT_FALSE(create_unique_file(machine.win("missing/x."), name));
  EXPECT_EQ(last_error(), error_path_not_found);
  std::filesystem::create_directories(machine.host("closed"));
  ::chmod(machine.host("closed").c_str(), 0755);
  EXPECT_EQ(testing::run_role("create_unique", machine.win("closed/x."), ::geteuid() == 0),
            ::geteuid() == 0 ? static_cast<int>(error_access_denied) : 0);
}

}  // namespace
}  // namespace winenv
