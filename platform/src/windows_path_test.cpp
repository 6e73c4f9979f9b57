/*
 * Checks the splitting of Windows paths, the refusal of a network share and the resolving of dot
 * parts.
 */
#include "internal/windows_path.h"

#include <gtest/gtest.h>

namespace winenv::detail {
namespace {

TEST(WindowsPathTest, ParsesDrivesRootsAndNames) {
  parsed_path parsed;
  ASSERT_TRUE(parse_windows_path("c:\\a/b\\", parsed));
  EXPECT_EQ(parsed.drive, 'C');
  EXPECT_TRUE(parsed.rooted);
  EXPECT_TRUE(parsed.trailing_separator);
  EXPECT_EQ(parsed.parts, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(parse_windows_path("D:rel", parsed));
  EXPECT_EQ(parsed.drive, 'D');
  EXPECT_FALSE(parsed.rooted);
  EXPECT_FALSE(parse_windows_path("\\\\host\\share", parsed));
  // The first ".." undoes b, the second undoes a and the third finds nothing, so only c remains.
  std::vector<std::string> parts{"a", ".", "b", "..", "..", "..", "c"};
  normalise_parts(parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace winenv::detail
