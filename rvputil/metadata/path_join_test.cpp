#include "path_join.h"

#include <gtest/gtest.h>

#include "scoped_environment.h"

namespace rvputil {
namespace {

TEST(PathJoinTest, DirectoriesAreNormalisedAndDoubleByteCharactersKept) {
  struct row {
    const char* code_page;  // nullptr: single-byte
    std::string directory;
    std::string expected;  // joined with the name "n"
  };
  const row rows[] = {
      {nullptr, "C:\\a\\b", "C:\\a\\b\\n"},
      {nullptr, "C:\\a\\\\b//c/", "C:\\a\\b\\c\\n"},
      {nullptr, "", "\\n"},
      {nullptr, "\\", "\\n"},
      {nullptr, "/x", "\\x\\n"},
      {nullptr, "\\\\server\\share", "\\\\server\\share\\n"},
      {nullptr, "\\\\\\server", "\\\\server\\n"},
      {nullptr, "C:", "C:\\n"},
      // 0x95 0x5C is one character in 932; in a single-byte code page 0x5C is a separator.
      {"932", "C:\\\x95\x5C", "C:\\\x95\x5C\\n"},
      {"932", "C:\\\x95\x5C\\\\x", "C:\\\x95\x5C\\x\\n"},
      {"932", "\x95\x5C\x95\x5C", "\x95\x5C\x95\x5C\\n"},
      {"932", "C:\\a\x95", "C:\\a\x95\\n"},  // a lead byte at the end stands alone
      {nullptr, "C:\\\x95\x5C", "C:\\\x95\\n"},
      {nullptr, "C:\\\x95\x5C\\\\x", "C:\\\x95\\x\\n"},
  };
  for (const row& r : rows) {
    winenv::testing::ScopedEnvironment env;
    env.set("WINENV_CODEPAGE", r.code_page != nullptr ? std::optional<std::string>(r.code_page) : std::nullopt);
    EXPECT_EQ(join_path(r.directory, "n"), r.expected) << r.directory << " in " << (r.code_page ? r.code_page : "1252");
  }
  EXPECT_EQ(join_path("C:\\a", "b\\\\c"), "C:\\a\\b\\\\c");  // the name is appended unchanged
}

TEST(PathJoinTest, OnlyPathsStrictlyInsideTheFolderStayInside) {
  struct row {
    const char* code_page;  // nullptr: single-byte
    std::string relative;
    bool inside;
  };
  const row rows[] = {
      {nullptr, "conf\\a.cfg", true},
      {nullptr, "conf\\", true},
      {nullptr, ".\\conf", true},
      {nullptr, "a\\.\\b", true},
      {nullptr, "a.\\b..c", true},
      // The folder itself.
      {nullptr, "", false},
      {nullptr, ".", false},
      {nullptr, ".\\", false},
      {nullptr, "./.", false},
      {nullptr, "x\\..", false},
      {nullptr, "x\\..\\", false},
      {nullptr, "...", false},
      {nullptr, "a\\ ", false},
      // Outside it.
      {nullptr, "\\", false},
      {nullptr, "\\Windows\\win.ini", false},
      {nullptr, "/etc", false},
      {nullptr, "C:x", false},
      {nullptr, "a\\..\\..\\b", false},
      {nullptr, "a:stream", false},
      // 0x95 0x5C is one character in 932, in a single-byte code page a name and a separator.
      {"932", "\x95\x5C", true},
      {"932", "\x95\x5C..", true},
      {nullptr, "\x95\x5C..", false},
  };
  for (const row& r : rows) {
    winenv::testing::ScopedEnvironment env;
    env.set("WINENV_CODEPAGE", r.code_page != nullptr ? std::optional<std::string>(r.code_page) : std::nullopt);
    EXPECT_EQ(stays_inside(r.relative), r.inside) << "\"" << r.relative << "\"";
  }
}

}  // namespace
}  // namespace rvputil
