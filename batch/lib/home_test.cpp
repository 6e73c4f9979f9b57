/*
 * Checks the installation homes, the registry lookups and the current-directory functions, mostly
 * through child processes started in a staged installation. Three child roles call the functions
 * and print the lengths, rule numbers and buffers they get. The tests prepare folders, registry
 * values or a working directory first and then compare this output. Splitting a path needs no such
 * surroundings and is tested directly.
 */
#include "home.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "batch_install.h"
#include "child_role.h"
#include "winenv/path.h"
#include "winenv/registry.h"

namespace batch {
namespace {

using testing::BatchInstall;

WINENV_CHILD_ROLE(homes) {
  // This has to run as an installed program, since the homes are derived from the path of the
  // running module.
  std::printf("%s\n%s\n%s\n%s\n", get_ejb_home().c_str(), get_quorventis_home().c_str(),
              get_quorventis_jdk_home().c_str(), get_quorventis_quillorb_java_home().c_str());
  char common[path_buffer_size] = {};
  const int rule = rti_read_common_dll_dir(common);
  char programs[path_buffer_size] = {};
  const bool read = rti_read_program_files_dir(programs);
  // The rule number shows which source won. If the program files folder was not read, its buffer
  // is empty and the line is just "0 " with nothing after it.
  std::printf("%d %s\n%d %s\n", rule, common, read ? 1 : 0, programs);
  return 0;
}

WINENV_CHILD_ROLE(current_directory) {
  char buffer[path_buffer_size] = {};
  // The argument is the capacity passed on, while the real buffer stays at 261 bytes, so it must
  // not be larger than that.
  const std::size_t length = rti_get_current_directory(std::stoul(argument), buffer);
  std::printf("%zu %s\n", length, buffer);
  return 0;
}

WINENV_CHILD_ROLE(absolute) {
  // Zero-filling is required by rti_make_absolute_path, which writes no terminator itself.
  char buffer[path_buffer_size] = {};
  const std::size_t length = rti_make_absolute_path(argument.c_str(), buffer);
  std::printf("%zu %s\n", length, buffer);
  return 0;
}

// ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the calling
// test goes on.
void set_text(const char* key, const char* name, const std::string& value) {
  winenv::RegistryKey opened;
  ASSERT_EQ(winenv::reg_create_key(winenv::RegistryKey::root(winenv::hive::local_machine), key, winenv::key_all_access,
                                   opened),
            0u);
  const auto data = winenv::registry_string_data(value);
  ASSERT_EQ(winenv::reg_set_value(opened, name, winenv::reg_sz, data.data(), data.size()), 0u);
}

TEST(SplitPathTest, FollowsTheRuntimesRules) {
  const split_path_parts parts = split_path("X:\\a\\b\\c\\btexecjob.exe");
  EXPECT_EQ(parts.drive, "X:");
  EXPECT_EQ(parts.directory, "\\a\\b\\c\\");
  EXPECT_EQ(parts.name, "btexecjob");
  EXPECT_EQ(parts.extension, ".exe");
  // Only the last dot starts the extension, so the earlier one stays in the name.
  const split_path_parts bare = split_path("name.tar.gz");
  EXPECT_EQ(bare.drive, "");
  EXPECT_EQ(bare.directory, "");
  EXPECT_EQ(bare.name, "name.tar");
  EXPECT_EQ(bare.extension, ".gz");
}

// No registry values are set here, so the common DLL directory comes from the fixed default, rule
// 1004, which is returned without checking that it exists.
TEST(HomeTest, HomesComeFromTheProgramsOwnPath) {
  BatchInstall install;
  const auto result = install.run("homes");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string ejb = install.windows_ejb_home();
  const std::string top = ejb.substr(0, ejb.rfind('\\'));
  EXPECT_EQ(result.out, ejb + "\n" + top + "\n" + top + "\\jdk\n" + top + "\\QOB\n" +
                            "1004 C:\\Program Files\\Common Files\\Velmora\n0 \n");
  EXPECT_EQ(result.err, "");
}

// Values are added from the lowest priority upwards and earlier ones stay in place, so every
// change of the rule number shows that the new source takes precedence.
TEST(HomeTest, TheCommonDllDirectoryRulesApplyInOrder) {
  BatchInstall install;
  const auto& m = install.machine();
  std::filesystem::create_directories(m.host("common"));
  std::filesystem::create_directories(m.host("files"));
  std::filesystem::create_directories(m.host("programs"));
  set_text("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", m.win("programs"));
  EXPECT_NE(install.run("homes").out.find("1003 " + m.win("programs") + "\\Common Files\\Velmora\n1 " +
                                          m.win("programs") + "\n"),
            std::string::npos);
  set_text("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir", m.win("files"));
  // The Velmora folder below files is never created: only the registry folder itself has to exist.
  EXPECT_NE(install.run("homes").out.find("1002 " + m.win("files") + "\\Velmora\n"), std::string::npos);
  // A COMMON_DLL value naming a missing folder is skipped, and rule 1002 still applies. The key is
  // spelled in capitals here, which matters little as registry key names ignore case.
  set_text("SOFTWARE\\VELMORA\\COMMON_DLL\\PathName", "Path00", m.win("missing"));
  EXPECT_NE(install.run("homes").out.find("1002 "), std::string::npos);
  set_text("SOFTWARE\\VELMORA\\COMMON_DLL\\PathName", "Path00", m.win("common"));
  EXPECT_NE(install.run("homes").out.find("1001 " + m.win("common") + "\n"), std::string::npos);
}

TEST(HomeTest, ACurrentDirectoryOf260CharactersFitsAnd261DoNot) {
  BatchInstall install;
  const std::string base = install.machine().work();
  // The Windows form is "Z:" followed by the host path.
  const auto folder_of_length = [&](std::size_t windows_length) {
    std::string path = base + "/";
    // The drive prefix takes 2 characters, so a Windows length of 260 needs a host path of 258.
    // The base with its slash must be shorter than that, or nothing is appended.
    const std::size_t wanted = windows_length - 2;
    while (path.size() < wanted) {
      // Folder names are limited to 200 characters because file systems commonly refuse a single
      // name above 255.
      const std::size_t room = std::min<std::size_t>(200, wanted - path.size());
      path += std::string(room, 'd');
      if (path.size() < wanted) path += '/';
    }
    std::filesystem::create_directories(path);
    return path;
  };
  harness::run_options at_260;
  at_260.directory = folder_of_length(260);
  const auto fits = install.run("current_directory", "261", at_260);
  EXPECT_EQ(fits.out, "260 " + winenv::to_windows_path(at_260.directory) + "\n");
  EXPECT_EQ(fits.err, "");
  // With a capacity of 100 the call returns 260 + 1 and copies nothing, so the zeroed buffer
  // prints as empty.
  const auto small = install.run("current_directory", "100", at_260);
  EXPECT_EQ(small.out, "261 \n");

  harness::run_options at_261;
  at_261.directory = folder_of_length(261);
  // One character more makes it a failure: the result is 0 and the message carries error 206, set
  // by the length check.
  const auto too_long = install.run("current_directory", "261", at_261);
  EXPECT_EQ(too_long.out, "0 \n");
  EXPECT_EQ(too_long.err,
            "ZVBT40062-E An error has occurred in the system call(name = GetCurrentDirectory(),errno = 206,line = "
            "128,at = rti_get_current_directory()).\n");
}

TEST(HomeTest, RelativePathsAreJoinedToTheCurrentDirectory) {
  BatchInstall install;
  const auto& m = install.machine();
  std::filesystem::create_directories(m.root() + "/drive_c/w");
  harness::run_options in_c;
  in_c.directory = m.root() + "/drive_c/w";
  EXPECT_EQ(install.run("absolute", "logs", in_c).out, "9 C:\\w\\logs\n");
  // A leading backslash does not make the path absolute; it is joined like any other, giving 4 + 1
  // + 5 = 10.
  EXPECT_EQ(install.run("absolute", "\\logs", in_c).out, "10 C:\\w\\\\logs\n");
  // A path with a drive is copied unchanged, and the current directory plays no part.
  EXPECT_EQ(install.run("absolute", "D:\\x", in_c).out, "4 D:\\x\n");
  // The full length would be 4 + 1 + 300 = 305, too long for the buffer, which therefore holds
  // only the current directory.
  EXPECT_EQ(install.run("absolute", std::string(300, 'r'), in_c).out, "305 C:\\w\n");
}

}  // namespace
}  // namespace batch
