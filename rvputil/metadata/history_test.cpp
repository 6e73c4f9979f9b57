/*
 * Checks the patch history against a test registry. Values are imported as registry text, lines
 * are appended and read back, and message boxes are compared through the transcript. Steps within
 * a test build on the same key, so their order matters: what one step leaves there is the starting
 * point of the next.
 */
#include "history.h"

#include "rvputil_fixture.h"

namespace rvputil {
namespace {

using testing::RvputilTest;

TEST_F(RvputilTest, HistoryLinesAppendAndReadBackInOrder) {
  EXPECT_EQ(history_line("0201", winenv::local_time{2007, 5, 24}), "-0201 2007/05/24");
  import_registry(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\P\\History]\r\n\"Patch1\"=\"+0101 2007/05/24\"\r\n");
  // The stale entry shows that read_history empties the vector even when it finds no count.
  std::vector<std::string> lines{"stale"};
  ASSERT_TRUE(read_history("P\\History", lines));
  EXPECT_TRUE(lines.empty());  // no PatchCount: no lines
  ASSERT_TRUE(append_history("P\\History", "first"));
  ASSERT_TRUE(append_history("P\\History", "-0101 2007/06/01"));
  ASSERT_TRUE(read_history("P\\History", lines));
  // Counting starts from the missing PatchCount: the stray Patch1 is replaced.
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "-0101 2007/06/01"}));
  // Appending does not create a missing key, while reading the same key succeeds with no lines.
  EXPECT_FALSE(append_history("P\\Absent", "x"));
  EXPECT_TRUE(read_history("P\\Absent", lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(transcript(), "");
}

TEST_F(RvputilTest, ABadHistoryLineShowsErrorBox9) {
  // 255 characters is the shortest length refused; substr(1) below gives 254, the longest
  // accepted.
  const std::string long_line(255, 'x');
  struct row {
    std::string values;
    std::string named;
  };
  const row rows[] = {
      {"\"PatchCount\"=dword:00000002\r\n\"Patch1\"=\"a\"\r\n", "Patch2"},
      {"\"PatchCount\"=dword:00000001\r\n\"Patch1\"=\"" + long_line + "\"\r\n", "Patch1"},
      {"\"PatchCount\"=dword:00000001\r\n\"Patch1\"=dword:00000001\r\n", "Patch1"},
  };
  for (const row& r : rows) {
    // The section with the minus sign deletes the key first, so no value of the previous row is
    // left to satisfy this one.
    import_registry(
        "Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\H]\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\H]\r\n" +
        r.values);
    const std::size_t before = transcript().size();
    std::vector<std::string> lines;
    EXPECT_FALSE(read_history("H", lines)) << r.named;
    EXPECT_EQ(transcript().substr(before),
              "message \"Error\" error ok \"(" + r.named + ")H is not valid.\"\n  -> ok (no answer given)\n");
  }
  // A line of 254 characters fits; PatchCount of another type counts as 0.
  import_registry(
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\H]\r\n"
      "\"PatchCount\"=dword:00000001\r\n\"Patch1\"=\"" +
      long_line.substr(1) + "\"\r\n");
  std::vector<std::string> lines;
  EXPECT_TRUE(read_history("H", lines));
  EXPECT_EQ(lines, std::vector<std::string>{long_line.substr(1)});
  // This import only changes PatchCount. The long Patch1 from above is still there, which is what
  // the append below replaces.
  import_registry(
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\H]\r\n"
      "\"PatchCount\"=\"1\"\r\n");
  EXPECT_TRUE(read_history("H", lines));
  EXPECT_TRUE(lines.empty());
  ASSERT_TRUE(append_history("H", "new"));
  ASSERT_TRUE(read_history("H", lines));
  EXPECT_EQ(lines, std::vector<std::string>{"new"});  // counted from 0 again: Patch1 replaced
}

}  // namespace
}  // namespace rvputil
