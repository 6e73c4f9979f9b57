/*
 * Checks how INI-style files are read and written through the profile functions, using real files
 * in a temporary machine folder. File contents are set up and inspected through host paths, while
 * the functions under test get the Windows form of the same path. The fixture's tests share one
 * sample file, written anew before each of them; the table of file shapes and the LF write test
 * build machines of their own. Lists come back as NUL-separated strings, so both the results and
 * the expected values are built with explicit lengths.
 */
#include "winenv/profile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../testing/scoped_environment.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"

namespace winenv {
namespace {

using testing::read_host_file;
using testing::TempMachine;
using testing::write_host_file;

// GoogleTest builds a new fixture object for each test, so a test that rewrites the sample file
// cannot affect the next one.
class ProfileTest : public ::testing::Test {
 protected:
  // The sample mixes blanks around names, matched and unmatched quotes, a number with trailing
  // letters, a line without '=' and a commented-out key. Several tests compare exact bytes or
  // whole lists, so a changed line here must be changed in their expected values too.
  void SetUp() override {
    write_host_file(machine.host("t.ini"),
                    "; a comment\r\n"
                    "[General]\r\n"
                    "  Name  =  Velmora Suite  \r\n"
                    "Quoted=\"  spaced  \"\r\n"
                    "Single='x'\r\n"
                    "Half=\"open\r\n"
                    "Count = 42abc\r\n"
                    "Negative=-7\r\n"
                    "Flag\r\n"
                    "\r\n"
                    "[ Paths ]\r\n"
                    "Home=C:\\app\r\n"
                    ";Home=commented\r\n"
                    "Bin=C:\\app\\bin\r\n");
    file = machine.win("t.ini");
  }
  // Builds the result from the returned length rather than up to the first NUL, so the separators
  // inside a list of names survive and can be compared.
  std::string get(const char* section, const char* key, const char* fallback = "dflt") {
    char buffer[256];
    const std::uint32_t length = get_private_profile_string(section, key, fallback, buffer, sizeof buffer, file);
    return std::string(buffer, length);
  }
  TempMachine machine;
  std::string file;
};

// Only a matching pair of quotes is removed, and blanks inside it stay. A line without '=', such
// as Flag, has no value and gives the default. The default itself loses its trailing blanks, and a
// null default reads as an empty string.
TEST_F(ProfileTest, ValuesAreTrimmedUnquotedAndFoundWithoutCase) {
  EXPECT_EQ(get("general", "NAME"), "Velmora Suite");
  EXPECT_EQ(get("General", "quoted"), "  spaced  ");
  EXPECT_EQ(get("General", "Single"), "x");
  EXPECT_EQ(get("General", "Half"), "\"open");
  EXPECT_EQ(get("PATHS", "home"), "C:\\app");
  EXPECT_EQ(get("General", "Flag"), "dflt");
  EXPECT_EQ(get("General", "Missing", "default   "), "default");
  EXPECT_EQ(get("Nowhere", "x", nullptr), "");
  // Leading digits count and the rest is dropped, so "42abc" gives 42. The result is unsigned,
  // hence the cast for -7. Text without a number gives 0; the fallback 5 comes back for an absent
  // key.
  EXPECT_EQ(get_private_profile_int("General", "Count", 5, file), 42u);
  EXPECT_EQ(static_cast<int>(get_private_profile_int("General", "Negative", 5, file)), -7);
  EXPECT_EQ(get_private_profile_int("General", "Name", 5, file), 0u);
  EXPECT_EQ(get_private_profile_int("General", "Absent", 5, file), 5u);
}

// A null section lists the section names and a null key lists the key names. The lengths count the
// NUL after each name: "General" and "Paths" give 7 + 1 + 5 + 1 = 14.
TEST_F(ProfileTest, ListsComeInFileOrderAndAreCutAsTheSystemCutsThem) {
  EXPECT_EQ(get(nullptr, nullptr), std::string("General\0Paths\0", 14));
  EXPECT_EQ(get("Paths", nullptr), std::string("Home\0Bin\0", 9));
  char buffer[64];
  const std::uint32_t length = get_private_profile_section("paths", buffer, sizeof buffer, file);
  // The returned length of 27 leaves out the final NUL that closes the list, so one more byte is
  // compared to see that it is there.
  EXPECT_EQ(std::string(buffer, length + 1), std::string("Home=C:\\app\0Bin=C:\\app\\bin\0\0", 28));
  // In a section listing, blanks around '=' go but quotes stay, unlike in a single value. Flag is
  // listed without '=', and the comment lines are left out.
  EXPECT_EQ(read_profile_section("General", file),
            (std::vector<std::string>{"Name=Velmora Suite", "Quoted=\"  spaced  \"", "Single='x'", "Half=\"open",
                                      "Count=42abc", "Negative=-7", "Flag"}));
  // A list that does not fit is cut to size - 2 characters, here 6, which leaves room for two
  // closing NULs. A single value, below, is cut to size - 1, here 4, with one NUL.
  char small[8];
  EXPECT_EQ(get_private_profile_section("Paths", small, sizeof small, file), 6u);
  EXPECT_EQ(std::string(small, 8), std::string("Home=C\0\0", 8));
  char value[5];
  EXPECT_EQ(get_private_profile_string("Paths", "Bin", "", value, sizeof value, file), 4u);
  EXPECT_EQ(std::string(value), "C:\\a");
}

// A replaced value keeps the key's spelling in the file, so HOME still reads Home, and untouched
// lines keep their blanks. A new key goes to the end of its section, and a new section follows a
// blank line.
TEST_F(ProfileTest, WritesChangeOnlyWhatTheyNameAndCreateWhatIsMissing) {
  ASSERT_TRUE(write_private_profile_string("PATHS", "HOME", "D:\\new", file));
  ASSERT_TRUE(write_private_profile_string("paths", "Logs", "D:\\logs", file));
  ASSERT_TRUE(write_private_profile_string("Added", "Key", "v", file));
  // A null value removes the key's line, even one that has no '='.
  ASSERT_TRUE(write_private_profile_string("General", "Flag", nullptr, file));
  ASSERT_TRUE(write_private_profile_string("General", "Half", nullptr, file));
  EXPECT_EQ(read_host_file(machine.host("t.ini")),
            "; a comment\r\n"
            "[General]\r\n"
            "  Name  =  Velmora Suite  \r\n"
            "Quoted=\"  spaced  \"\r\n"
            "Single='x'\r\n"
            "Count = 42abc\r\n"
            "Negative=-7\r\n"
            "\r\n"
            "[ Paths ]\r\n"
            "Home=D:\\new\r\n"
            ";Home=commented\r\n"
            "Bin=C:\\app\\bin\r\n"
            "Logs=D:\\logs\r\n"
            "\r\n"
            "[Added]\r\n"
            "Key=v\r\n");
  // A null key removes the whole section, including its heading.
  ASSERT_TRUE(write_private_profile_string("Paths", nullptr, nullptr, file));
  EXPECT_EQ(get("Paths", "Bin"), "dflt");
  EXPECT_EQ(get(nullptr, nullptr), std::string("General\0Added\0", 14));
}

// Writing a section replaces all its entries, so A is gone afterwards. The literal's own
// terminator supplies the second NUL that ends the list.
TEST_F(ProfileTest, NewFilesAndSectionWrites) {
  const std::string fresh = machine.win("new.ini");
  ASSERT_TRUE(write_private_profile_string("S", "A", "1", fresh));
  ASSERT_TRUE(write_private_profile_section("S", "B=2\0C=3\0", fresh));
  EXPECT_EQ(read_host_file(machine.host("new.ini")), "[S]\r\nB=2\r\nC=3\r\n");
  // A missing file is created, but a missing folder is not: the write fails with
  // error_path_not_found.
  EXPECT_FALSE(write_private_profile_string("S", "A", "1", machine.win("no\\dir\\x.ini")));
  EXPECT_EQ(last_error(), error_path_not_found);
  char buffer[8];
  // Reading an absent file still copies the default and returns its length, 1; the last error is
  // what tells that the file was missing.
  EXPECT_EQ(get_private_profile_string("S", "A", "d", buffer, sizeof buffer, machine.win("absent.ini")), 1u);
  EXPECT_EQ(last_error(), error_file_not_found);
}

// A bare file name is in the Windows folder, also when a character of the
// name has '\' as its second byte.
TEST_F(ProfileTest, ABareDoubleByteNameIsInTheWindowsFolder) {
  testing::ScopedEnvironment env;
  env.set("WINENV_CODEPAGE", "932");
  // A bytewise search for '\' would split this name after its first byte and take it for a path
  // with a folder.
  const std::string name = "\x95\x5C.ini";  // U+8868
  // The Windows folder must exist first, as a write does not create folders.
  std::filesystem::create_directories(machine.root() + "/drive_c/windows");
  ASSERT_TRUE(write_private_profile_string("S", "A", "1", name));
  EXPECT_EQ(read_host_file(machine.root() + "/drive_c/windows/" + name), "[S]\r\nA=1\r\n");
}

}  // namespace
}  // namespace winenv

namespace winenv {
namespace {

// How the lines of a file are read: duplicates, line ends, blanks and quotes.
TEST(ProfileReadTest, FileShapesReadAsTheProfileFunctionsReadThem) {
  struct row {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    const char* value;         // nullptr: the default comes back
    std::string section_list;  // the whole section, NUL-separated
  };
  // An empty value is found and returned as empty, whereas a null expected value means the key was
  // not found. Of two sections with the same name only the first is read, so j in the second one
  // is not seen.
  const row rows[] = {
      {"first of duplicate sections", "[A]\nk=1\n[a]\nk=2\nj=3\n", "A", "j", nullptr, std::string("k=1\0", 4)},
      {"first of duplicate keys", "[A]\r\nK=1\r\nk=2\r\n", "a", "K", "1", std::string("K=1\0k=2\0", 8)},
      {"no final line end", "[A]\r\nk=last", "A", "k", "last", std::string("k=last\0", 7)},
      {"LF line ends", "[A]\nk = v \n", "A", "K", "v", std::string("k=v\0", 4)},
      {"blanks and tabs", "[A]\n \t k \t=\t \"  q  \" \t\n", "A", "k", "  q  ", std::string("k=\"  q  \"\0", 10)},
      {"mismatched quotes stay", "[A]\nk='v\"\n", "A", "k", "'v\"", std::string("k='v\"\0", 6)},
      {"lines before any section", "k=0\n[A]\nk=1\n", "A", "k", "1", std::string("k=1\0", 4)},
      {"comments are not entries", "[A]\n;k=0\n k=1\n", "A", "k", "1", std::string("k=1\0", 4)},
      {"empty file", "", "A", "k", nullptr, ""},
      {"empty value", "[A]\nk=\n", "A", "k", "", std::string("k=\0", 3)},
      {"stray CRs at line ends", "[A]\nk\r=v\r\r\nj\r\r", "A", "k", "v", std::string("k=v\0j\0", 6)},
  };
  // Each row gets its own machine, and r.what names the failing row in the output.
  for (const row& r : rows) {
    TempMachine machine;
    write_host_file(machine.host("t.ini"), r.content);
    char buffer[64];
    const std::uint32_t length =
        get_private_profile_string(r.section, r.key, "dflt", buffer, sizeof buffer, machine.win("t.ini"));
    EXPECT_EQ(std::string(buffer, length), r.value != nullptr ? r.value : "dflt") << r.what;
    const std::uint32_t list = get_private_profile_section(r.section, buffer, sizeof buffer, machine.win("t.ini"));
    EXPECT_EQ(std::string(buffer, list), r.section_list) << r.what;
  }
}

// Both writes go to the first section that matches without regard to case, and V1 keeps its
// capital. The new key lands before the second heading, with LF as in the rest of the file. The
// last line, which had no line end, gets one.
TEST(ProfileReadTest, WritesKeepTheFileLineEndsAndTheNamesCaseOfTheFirstMatch) {
  TempMachine machine;
  write_host_file(machine.host("t.ini"), "[!Version]\nV1=PATCHED\n[!version]\nv1=x");
  ASSERT_TRUE(write_private_profile_string("!VERSION", "v1", "UNPATCHED", machine.win("t.ini")));
  ASSERT_TRUE(write_private_profile_string("!VERSION", "V2", "PATCHED", machine.win("t.ini")));
  EXPECT_EQ(read_host_file(machine.host("t.ini")), "[!Version]\nV1=UNPATCHED\nV2=PATCHED\n[!version]\nv1=x\n");
}

}  // namespace
}  // namespace winenv
