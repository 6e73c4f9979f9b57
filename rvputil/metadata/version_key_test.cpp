/*
 * Checks the names and timestamps derived from version keys, then the reading and writing of the
 * version section in an UNPATCH.INI. The list tests go through read(), which replaces the whole
 * file before it calls read_version_list, so no entries carry over from an earlier call. Message
 * boxes are checked through transcript(), which keeps growing during a test; loops therefore note
 * its length first and compare what was added.
 */
#include "version_key.h"

#include <cstdio>
#include <set>

#include "rvputil_fixture.h"
#include "temp_machine.h"

namespace rvputil {
namespace {

using testing::RvputilTest;
using winenv::testing::read_host_file;
using winenv::testing::write_host_file;

TEST(VersionKeyTest, NamesDerivedFromAKey) {
  EXPECT_EQ(sanitize_version_key("A\\b/c:d,e;f*g?h\"i<j>k|l_20070101_120000"),
            "A_b_c_d_e_f_g_h_i_j_k_l_20070101_120000");
  EXPECT_EQ(version_display_name("V01_20070101_120000"), "V01");
  // A key of exactly 16 characters is all suffix, which leaves an empty name.
  EXPECT_EQ(version_display_name("_20070101_120000"), "");
  // Collected from the end: 120000, then 20070101 with the '_' between them skipped. That makes 14
  // characters, so V01 is not reached.
  EXPECT_EQ(version_timestamp("V01_20070101_120000"), "20070101120000");
}

class VersionListTest : public RvputilTest {
 protected:
  int read(const std::string& section, std::vector<std::string>& keys) {
    // The section text comes last in the file, so a test can also append a further section header
    // through it.
    write_host_file(machine.host("UNPATCH.INI"), "[!Common]\r\nROOTDIRVERSION=1\r\n\r\n[!VERSION]\r\n" + section);
    return read_version_list(machine.win("UNPATCH.INI"), keys);
  }
};

TEST_F(VersionListTest, PatchedKeysComeOldestFirst) {
  std::vector<std::string> keys;
  // Covers three spellings of the patched state, two states that are left out of the list, and a
  // last line without a line break.
  ASSERT_EQ(read("Z_20070601_090000=PATCHED\r\n"
                 "V01_20070101_120000=patched\r\n"
                 "OLD_20060101_000000=REMOVED\r\n"
                 "X:Y_20070301_000000=Patched\r\n"
                 "GONE_20070102_000000=unpatched\r\n"
                 "A_20070101_115959=PATCHED",
                 keys),
            4);
  EXPECT_EQ(keys, (std::vector<std::string>{"A_20070101_115959", "V01_20070101_120000", "X:Y_20070301_000000",
                                            "Z_20070601_090000"}));
  EXPECT_EQ(transcript(), "");
}

TEST_F(VersionListTest, EqualTimestampsBothStay) {
  std::vector<std::string> keys;
  ASSERT_EQ(read("B_20070101_120000=PATCHED\nA_20070101_120000=PATCHED\nC_20060101_120000=PATCHED\n", keys), 3);
  EXPECT_EQ(keys[0], "C_20060101_120000");
  // The sort also swaps equal timestamps, so their order is left open. Here B, A, C becomes A, B,
  // C, then C, B, A, and finally C, A, B.
  EXPECT_EQ(std::set<std::string>(keys.begin() + 1, keys.end()),
            (std::set<std::string>{"A_20070101_120000", "B_20070101_120000"}));
}

TEST_F(VersionListTest, ABadEntryStopsTheReadWithErrorBox9) {
  const std::string too_many = [] {
    std::string lines;
    // Entries 0 to 255 fill the list to its limit of 256; number 256 is the one refused.
    for (int i = 0; i < 257; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "V%03d_20070101_%06d=PATCHED\n", i, i);
      lines += line;
    }
    return lines;
  }();
  struct row {
    std::string section;
    std::string named;  // the entry the box names
  };
  // In turn: an unknown state, no '=', dashes where '_' must stand, a key one character too long,
  // an overlong entry after a good one, and one patched entry too many. The good entry must not
  // remain in keys after the failure.
  const row rows[] = {
      {"V01_20070101_120000=FAILED\n", "V01_20070101_120000=FAILED"},
      {"V01_20070101_120000\n", "V01_20070101_120000"},
      {"V01-20070101-120000=PATCHED\n", "V01-20070101-120000=PATCHED"},
      {"ABCDEFGHIJKL_20070101_120000=PATCHED\n", "ABCDEFGHIJKL_20070101_120000=PATCHED"},  // key of 28
      {"V01_20070101_120000=PATCHED\n" + std::string(300, 'k') + "=PATCHED\n", std::string(300, 'k') + "=PATCHED"},
      {too_many, "V256_20070101_000256=PATCHED"},
  };
  for (const row& r : rows) {
    std::vector<std::string> keys;
    const std::size_t before = transcript().size();
    EXPECT_EQ(read(r.section, keys), -1) << r.named;
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(transcript().substr(before), "message \"Error\" error ok \"(" + r.named + ")" +
                                               testing::shown(machine.win("UNPATCH.INI")) +
                                               " is not valid.\"\n  -> ok (no answer given)\n");
  }
}

TEST_F(VersionListTest, ASectionTooLongForItsBufferSaysSoInsteadOfNamingACutEntry) {
  // 1091 entries of 29 characters, each ended by a NUL in the section: 32730 bytes.
  std::string entries;
  // The state is REMOVED so that 1091 entries do not run into the limit on patched ones, and the
  // count stays 0.
  for (int i = 0; i < 1091; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "V%04d_20070101_120000=REMOVED\n", i);
    entries += line;
  }
  struct row {
    std::string last;
    int result;
  };
  // The first entry has 35 characters and a NUL: 32730 + 36 = 32766, just below the limit. One
  // more letter reaches 32767, which is refused.
  const row rows[] = {
      {"ABCDEFGHI_20070101_120000=UNPATCHED", 0},    // 32766 bytes: fits with the final NUL
      {"ABCDEFGHIJ_20070101_120000=UNPATCHED", -1},  // 32767 bytes: does not
  };
  for (const row& r : rows) {
    std::vector<std::string> keys;
    const std::size_t before = transcript().size();
    EXPECT_EQ(read(entries + r.last + "\n", keys), r.result) << r.last;
    const std::string box = r.result == 0 ? ""
                                          : "message \"Error\" error ok \"The section [!VERSION] of " +
                                                testing::shown(machine.win("UNPATCH.INI")) +
                                                " is too long.\"\n  -> ok (no answer given)\n";
    EXPECT_EQ(transcript().substr(before), box) << r.last;
  }
}

TEST_F(VersionListTest, AnEmptySectionIsMinusOneWithoutABox) {
  std::vector<std::string> keys;
  EXPECT_EQ(read("", keys), -1);
  EXPECT_EQ(read_version_list(machine.win("absent.ini"), keys), -1);
  EXPECT_EQ(transcript(), "");
}

TEST_F(VersionListTest, StatesAreWrittenUnderTheUnsanitizedKey) {
  std::vector<std::string> keys;
  // The section header is there but has no entries before the next header, which counts as empty.
  ASSERT_EQ(read("[Other]\r\n", keys), -1);
  write_host_file(machine.host("UNPATCH.INI"), "[!version]\r\nX:Y_20070301_000000=PATCHED\r\n[Other]\r\nk=v\r\n");
  EXPECT_TRUE(write_version_state(machine.win("UNPATCH.INI"), "X:Y_20070301_000000", state_unpatched));
  EXPECT_FALSE(write_version_state(machine.win("UNPATCH.INI"), "", state_removed));
  EXPECT_FALSE(write_version_state(machine.win("UNPATCH.INI"), "K", ""));
  // The existing header keeps its lower case and the other section is untouched. The two refused
  // calls left nothing behind.
  EXPECT_EQ(read_host_file(machine.host("UNPATCH.INI")),
            "[!version]\r\nX:Y_20070301_000000=UNPATCHED\r\n[Other]\r\nk=v\r\n");
  // The result is 0, not -1: the section has an entry, but none that is patched.
  EXPECT_EQ(read_version_list(machine.win("UNPATCH.INI"), keys), 0);
}

}  // namespace
}  // namespace rvputil
