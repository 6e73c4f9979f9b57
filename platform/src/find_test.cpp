/*
 * Runs file searches against real folders in a temporary machine root and checks the names found,
 * the entry data filled in and the error code left behind. Host files are created through
 * machine.host(), while the searches name the same places in Windows form. The pattern test drains
 * its searches through list(), which sorts what it finds; the wildcard test calls the matcher
 * alone and needs no file system.
 */
#include "winenv/find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../testing/scoped_environment.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/path.h"

namespace winenv {
namespace {

using testing::TempMachine;

// Returns an empty vector when the search finds nothing at all. A true handle means data already
// holds the first hit, so the loop stores a name before it asks for the next one.
std::vector<std::string> list(const std::string& pattern) {
  std::vector<std::string> names;
  find_data data;
  FindHandle handle = find_first_file(pattern, data);
  if (!handle) return names;
  do {
    names.push_back(data.name);
  } while (find_next_file(handle, data));
  // Tells a search that ran to its end from one that broke off; it is read straight after the
  // loop, before another call can replace the code.
  EXPECT_EQ(last_error(), error_no_more_files);
  // A folder yields its names in no fixed order. The sort is by byte value, so "README" comes
  // before "a.txt" in the expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FindTest, PatternsMatchNamesInTheFolder) {
  TempMachine machine;
  for (const char* name : {"a.txt", "b.txt", "ab.log", "README", "x.tar.gz"})
    testing::write_host_file(machine.host(name), "12345");
  std::filesystem::create_directories(machine.host("sub"));
  const std::string folder = to_windows_path(machine.work()) + "\\";
  using names = std::vector<std::string>;
  // The parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(list(folder + "*.txt"), (names{"a.txt", "b.txt"}));
  EXPECT_EQ(list(folder + "?.txt"), (names{"a.txt", "b.txt"}));
  EXPECT_EQ(list(folder + "a*"), (names{"a.txt", "ab.log"}));
  // "*.*" also matches names without a dot, such as README and sub, and brings in the "." and ".."
  // entries.
  EXPECT_EQ(list(folder + "*.*"), (names{".", "..", "README", "a.txt", "ab.log", "b.txt", "sub", "x.tar.gz"}));
  EXPECT_EQ(list(folder + "*.gz"), (names{"x.tar.gz"}));
  EXPECT_EQ(list(folder + "README"), (names{"README"}));
  EXPECT_EQ(list(folder + "*.TXT"), names{});  // names are case-sensitive here
}

// In 932 '?' is one whole character and a '*' gives back whole characters;
// in the single-byte code page every byte is a character.
TEST(FindTest, WildcardsMatchWholeCharactersOfTheCodePage) {
  struct row {
    const char* pattern;
    const char* name;
    bool double_byte;
    bool single_byte;
  };
  const row rows[] = {
      {"?.log", "\x95\x5C.log", true, false},  // U+8868
      {"??.log", "\x95\x5C.log", false, true},
      {"*A.log", "\x82\x41.log", false, true},  // U+FF21: 'A' is its second byte
      {"*\x82\x41.log", "x\x82\x41.log", true, true},
      {"*\\.log", "\x95\x5C.log", false, true},
      {"a?c", "abc", true, true},
  };
  testing::ScopedEnvironment env;
  for (const row& r : rows) {
    env.set("WINENV_CODEPAGE", "932");
    EXPECT_EQ(wildcard_match(r.pattern, r.name), r.double_byte) << r.pattern << " " << r.name;
    env.set("WINENV_CODEPAGE", std::nullopt);
    EXPECT_EQ(wildcard_match(r.pattern, r.name), r.single_byte) << r.pattern << " " << r.name;
  }
}

TEST(FindTest, EntriesCarrySizeAttributesAndTimes) {
  TempMachine machine;
  testing::write_host_file(machine.host("f.bin"), "12345");
  ASSERT_TRUE(set_file_attributes(machine.win("f.bin"), attribute_readonly | attribute_archive));
  std::filesystem::create_directories(machine.host("d"));
  find_data data;
  FindHandle file = find_first_file(machine.win("f.bin"), data);
  ASSERT_TRUE(file);
  EXPECT_EQ(data.size, 5u);
  EXPECT_EQ(data.attributes, attribute_readonly | attribute_archive);
  EXPECT_NE(data.times.last_write, 0u);
  // This search overwrites data, so what the file's entry held has to be checked before it.
  FindHandle folder = find_first_file(machine.win("d"), data);
  ASSERT_TRUE(folder);
  // Exact equality: a plain folder carries no other bit beside the directory one.
  EXPECT_EQ(data.attributes, attribute_directory);
}

TEST(FindTest, SymbolicLinksAreReparsePointsThatRemoveAsThemselves) {
  TempMachine machine;
  std::filesystem::create_directories(machine.host("target/inner"));
  std::filesystem::create_directory_symlink(machine.host("target"), machine.host("link"));
  find_data data;
  FindHandle link = find_first_file(machine.win("link"), data);
  ASSERT_TRUE(link);
  EXPECT_EQ(data.attributes, attribute_directory | attribute_reparse_point);
  EXPECT_EQ(get_file_attributes(machine.win("link")), attribute_directory | attribute_reparse_point);
  EXPECT_EQ(get_file_attributes(machine.win("target")), attribute_directory);
  // Removing the link must leave its target alone; the inner folder checked below would show if
  // the call had followed the link.
  EXPECT_TRUE(remove_directory(machine.win("link")));
  EXPECT_FALSE(std::filesystem::is_symlink(machine.host("link")));
  EXPECT_TRUE(std::filesystem::is_directory(machine.host("target/inner")));
}

TEST(FindTest, NothingFoundAndNoFolderHaveTheirOwnCodes) {
  TempMachine machine;
  find_data data;
  // The folder exists but no name fits, which differs from the search below, where the folder
  // itself is missing.
  EXPECT_FALSE(find_first_file(machine.win("*.none"), data));
  EXPECT_EQ(last_error(), error_file_not_found);
  EXPECT_FALSE(find_first_file(machine.win("nowhere\\*"), data));
  EXPECT_EQ(last_error(), error_path_not_found);
}

}  // namespace
}  // namespace winenv
