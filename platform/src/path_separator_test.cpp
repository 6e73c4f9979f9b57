#include <gtest/gtest.h>

#include "../testing/scoped_environment.h"
#include "winenv/path.h"

namespace winenv {
namespace {

using testing::ScopedEnvironment;

constexpr auto none = std::string_view::npos;

TEST(PathSeparatorTest, SeparatorsAreWholeCharactersOfTheCodePage) {
  struct row {
    const char* code_page;  // nullptr: the single-byte default
    std::string path;
    std::size_t first;
    std::size_t last;
    bool trailing;
  };
  const row rows[] = {
      {nullptr, "a\\\x95\\b", 1, 3, false},    // every '\' separates
      {nullptr, "C:\\\x95\\", 2, 4, true},     // and ends the path
      {"932", "a\\\x95\\b", 1, 1, false},      // 0x95 0x5C is one character
      {"932", "C:\\\x95\\", 2, 2, false},      // that does not end in a separator
      {"932", "\x81\x81\\", 2, 2, true},       // a lead byte as second byte
      {"932", "\x95\\\x95\\/x", 4, 4, false},  // '/' after two characters
      {"932", "\xA0\\b\xDF\\", 1, 4, true},    // 0xA0 and 0xDF are single bytes
      {"932", "\xFC\\\xFD\\", 3, 3, true},     // 0xFC leads, 0xFD does not
      {"932", "x\x95", none, none, false},     // a lead byte at the end stands alone
      {"932", "", none, none, false},          // nothing to find
  };
  for (const row& r : rows) {
    ScopedEnvironment env;
    env.set("WINENV_CODEPAGE", r.code_page != nullptr ? std::optional<std::string>(r.code_page) : std::nullopt);
    EXPECT_EQ(find_path_separator(r.path), r.first) << r.path;
    EXPECT_EQ(find_last_path_separator(r.path), r.last) << r.path;
    EXPECT_EQ(ends_with_path_separator(r.path), r.trailing) << r.path;
  }
}

}  // namespace
}  // namespace winenv
