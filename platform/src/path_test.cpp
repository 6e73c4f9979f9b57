/*
 * Checks how Windows paths are normalised, how they map to host paths and back, and how the
 * program, current, system and temporary folders read in Windows form. The tests share a fixture
 * that makes a temporary machine's work folder the current directory, so relative names have a
 * known base. Drive C: lies in the machine root, D: is a link that one test creates, and Z: stands
 * for the host's root folder. Tests of double-byte names switch the code page through the
 * environment.
 */
#include "winenv/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../testing/scoped_environment.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"

namespace winenv {
namespace {

using testing::TempMachine;

// machine is a member, so its destructor runs after TearDown has moved the process back out of its
// folders.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = std::filesystem::current_path();
    ASSERT_EQ(::chdir(machine.work().c_str()), 0);
  }
  // The machine's folders go away with the test; the process stays usable.
  void TearDown() override { std::filesystem::current_path(original_); }
  TempMachine machine;
  std::filesystem::path original_;
};

TEST_F(PathTest, FullPathNamesAreNormalisedAsTheSystemDoes) {
  const std::string cwd = to_windows_path(machine.work());
  struct row {
    std::string in;
    std::string out;
  };
  // ".." stops at the root, so "C:\..\..\x" gives "C:\x". A trailing separator is kept, a bare
  // "C:" becomes the root, and "\x\y" takes its drive from the current directory, which is on Z:.
  const row rows[] = {
      {"C:\\a\\b", "C:\\a\\b"},   {"c:/a/b/", "C:\\a\\b\\"},  {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\..\\x", "C:\\x"}, {"C:\\a\\\\b", "C:\\a\\b"}, {"C:", "C:\\"},
      {"\\\\?\\D:\\x", "D:\\x"},  {"logs", cwd + "\\logs"},   {"..\\w", to_windows_path(machine.top()) + "\\w"},
      {"\\x\\y", "Z:\\x\\y"},
  };
  for (const auto& r : rows) {
    std::string full;
    ASSERT_TRUE(get_full_path_name(r.in, full)) << r.in;
    EXPECT_EQ(full, r.out) << r.in;
  }
  std::string full;
  // Network and device paths have no drive to map, so they are refused rather than normalised.
  for (const char* bad : {"\\\\server\\share\\x", "\\\\.\\pipe\\name"}) {
    EXPECT_FALSE(get_full_path_name(bad, full)) << bad;
    EXPECT_EQ(last_error(), error_bad_pathname);
  }
}

TEST_F(PathTest, DrivesMapToTheirFoldersBothWays) {
  // The folder lies outside machine.root(), so a right answer for D: can only come from following
  // the link.
  const std::string d_folder = machine.top() + "/elsewhere";
  std::filesystem::create_directories(d_folder);
  std::filesystem::create_directories(machine.root() + "/drives");
  std::filesystem::create_directories(machine.root() + "/drive_c");
  ASSERT_EQ(::symlink(d_folder.c_str(), (machine.root() + "/drives/d:").c_str()), 0);

  std::string host;
  ASSERT_TRUE(to_host_path("C:\\Program Files\\x", host));
  EXPECT_EQ(host, machine.root() + "/drive_c/Program Files/x");
  ASSERT_TRUE(to_host_path("d:\\sub", host));
  EXPECT_EQ(host, d_folder + "/sub");
  ASSERT_TRUE(to_host_path("Z:\\etc\\hosts", host));
  EXPECT_EQ(host, "/etc/hosts");
  // No link was made for Q:, so the mapping fails instead of inventing a folder.
  EXPECT_FALSE(to_host_path("Q:\\x", host));
  EXPECT_EQ(last_error(), error_path_not_found);

  // The longest matching drive names a host path.
  EXPECT_EQ(to_windows_path(d_folder + "/sub/f.txt"), "D:\\sub\\f.txt");
  // The drive's own folder becomes its root, with the backslash that a root needs.
  EXPECT_EQ(to_windows_path(machine.root() + "/drive_c"), "C:\\");
  EXPECT_EQ(to_windows_path("/etc/hosts"), "Z:\\etc\\hosts");
}

// Every double-byte character of 932 (each lead byte with each second byte)
// in a folder name and a file name maps to one host name and back; in the
// single-byte code page the same bytes are two characters, and 0x5C separates.
TEST_F(PathTest, DoubleByteNamesStayWholeWithEverySecondByte) {
  testing::ScopedEnvironment env;
  for (const bool double_byte : {true, false}) {
    env.set("WINENV_CODEPAGE", double_byte ? std::optional<std::string>("932") : std::nullopt);
    // Failures are collected and reported once: 60 lead bytes with 188 second bytes make 11280
    // pairs for each code page, too many for an assertion apiece.
    std::vector<std::string> wrong;
    for (const auto& [first, last] : {std::pair{0x81, 0x9F}, std::pair{0xE0, 0xFC}}) {
      for (int lead = first; lead <= last; ++lead) {
        for (int second = 0x40; second <= 0xFC; ++second) {
          // 0x7F is not a valid second byte in 932.
          if (second == 0x7F) continue;
          const std::string character{static_cast<char>(lead), static_cast<char>(second)};
          const std::string windows = "C:\\Velmora\\" + character + "\\" + character;
          // With 0x95 0x5C in the single-byte page, the folder is named 0x95 alone and the 0x5C
          // doubles the separator after it. The doubled one collapses and the last one stays,
          // giving "Velmora/<95>/<95>/" on the host.
          const bool split = !double_byte && second == '\\';
          const std::string lead_alone = character.substr(0, 1);
          const std::string expected = machine.root() + "/drive_c/Velmora/" +
                                       (split ? lead_alone + "/" + lead_alone + "/" : character + "/" + character);
          std::string host;
          // A split path is not compared on the way back, since its doubled separator is already
          // gone from the host name.
          if (!to_host_path(windows, host) || host != expected || (!split && to_windows_path(host) != windows))
            wrong.push_back(host);
        }
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first " << (wrong.empty() ? "" : wrong.front());
  }
}

// Backslashes, forward slashes and a plain host path must all lead to the same host name. The file
// sits directly in /tmp, outside the machine's folders, so the test unlinks it itself; its name is
// taken from the machine's top folder.
TEST_F(PathTest, OneFileUnderEverySpelling) {
  testing::write_host_file("/tmp/" + std::filesystem::path(machine.top()).filename().string() + "-same", "x");
  const std::string name = std::filesystem::path(machine.top()).filename().string() + "-same";
  std::string a;
  std::string b;
  std::string c;
  ASSERT_TRUE(to_host_path("Z:\\tmp\\" + name, a));
  ASSERT_TRUE(to_host_path("Z:/tmp/" + name, b));
  ASSERT_TRUE(to_host_path("/tmp/" + name, c));
  EXPECT_EQ(a, "/tmp/" + name);
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);
  ::unlink(a.c_str());
}

TEST_F(PathTest, TheProgramAndTheCurrentDirectoryReadInWindowsForm) {
  const std::string self = module_file_name();
  ASSERT_GE(self.size(), 3u);
  // The program lies outside the folders of the other drives, so its path falls to Z:.
  EXPECT_EQ(self.substr(0, 3), "Z:\\");
  EXPECT_EQ(self.find('/'), std::string::npos);
  std::string back;
  // Mapping the name back must give the very file that the kernel reports as running.
  ASSERT_TRUE(to_host_path(self, back));
  EXPECT_EQ(back, std::filesystem::read_symlink("/proc/self/exe").string());

  std::string cwd;
  ASSERT_TRUE(get_current_directory(cwd));
  EXPECT_EQ(cwd, to_windows_path(machine.work()));
  std::filesystem::create_directories(machine.host("sub"));
  // A relative name is resolved against the current directory, and the change holds for the whole
  // process until TearDown.
  ASSERT_TRUE(set_current_directory("sub"));
  ASSERT_TRUE(get_current_directory(cwd));
  EXPECT_EQ(cwd, to_windows_path(machine.work()) + "\\sub");
  EXPECT_FALSE(set_current_directory(machine.win("missing")));
  EXPECT_EQ(last_error(), error_file_not_found);
}

TEST_F(PathTest, FixedFoldersAndTheTemporaryFolder) {
  EXPECT_EQ(windows_directory(), "C:\\windows");
  EXPECT_EQ(system_directory(), "C:\\windows\\system32");
  ::setenv("TMP", "/var/tmp", 1);
  // A host path in TMP is turned into Windows form and gets a closing separator.
  EXPECT_EQ(temp_path(), "Z:\\var\\tmp\\");
  ::setenv("TMP", "D:\\temp", 1);
  // A value already in Windows form keeps its drive and only gains the separator.
  EXPECT_EQ(temp_path(), "D:\\temp\\");
  ::unsetenv("TMP");
  ::unsetenv("TEMP");
  ::setenv("TMPDIR", "/tmp", 1);
  // TMPDIR takes effect here because TMP and TEMP have both been removed.
  EXPECT_EQ(temp_path(), "Z:\\tmp\\");

  testing::ScopedEnvironment env;
  env.set("WINENV_CODEPAGE", "932");
  env.set("TMP", "D:\\\x95\x5C");  // a folder named with U+8868
  // The value's last byte is 0x5C but belongs to the character, so a separator must still be
  // added; a test of the final byte alone would leave it out.
  EXPECT_EQ(temp_path(), "D:\\\x95\x5C\\");
}

}  // namespace
}  // namespace winenv
