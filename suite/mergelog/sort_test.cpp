// The in-process sort against the system's `LC_ALL=C sort` on generated
// inputs: random, almost in order, with duplicates, prefixes, high bytes and
// long lines, in memory and through disk runs with small budgets.
#include "sort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "sandbox.h"
#include "temp_machine.h"
#include "winenv/path.h"

namespace mergelog {
namespace {

// Lengths run from 0 to max_length inclusive, so empty lines occur. The alphabet has CR but no LF,
// because the callers add the LF and one inside would split the line. Bytes from 0x80 up show
// whether the sort compares bytes as unsigned, as the C locale does.
std::string random_line(std::mt19937& random, std::size_t max_length) {
  static const std::string alphabet = "ab AB09\t\r/.:-_\x7f\x80\xc3\xa9\xff";
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string line(length(random), ' ');
  for (char& c : line) c = alphabet[pick(random)];
  return line;
}

// Sorted runs one after the other, as a merge writes them.
std::string concatenated_runs(std::mt19937& random, int runs, int lines_per_run) {
  std::string text;
  for (int r = 0; r < runs; ++r) {
    std::vector<std::string> lines;
    for (int i = 0; i < lines_per_run; ++i) lines.push_back(random_line(random, 40));
    // std::string compares its chars as unsigned bytes, which is also the C locale's order.
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) text += line + "\n";
  }
  return text;
}

class SortTest : public ::testing::Test {
 protected:
  // Sorts `text` both ways and compares the bytes.
  void check(const std::string& name, const std::string& text, std::size_t budget) {
    const std::string input = machine.host(name + ".in");
    winenv::testing::write_host_file(input, text);
    // A failed ASSERT leaves only check(), so the test goes on with its next input.
    ASSERT_TRUE(sort_file(winenv::to_windows_path(input), machine.win(name + ".out"), budget)) << name;
    harness::run_options c_locale;
    // Without this the system sort could follow the locale's collation instead of byte order.
    c_locale.environment = {"LC_ALL=C"};
    const auto reference = harness::run_program("/usr/bin/sort", {"-o", machine.host(name + ".ref"), input}, c_locale);
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(winenv::testing::read_host_file(machine.host(name + ".out")),
              winenv::testing::read_host_file(machine.host(name + ".ref")))
        << name << " with budget " << budget;
    // Files of earlier checks in the same test are still here, so the scan accepts the three
    // extensions whatever the name before them.
    for (const auto& entry : std::filesystem::directory_iterator(machine.work())) {
      const std::string extension = entry.path().extension().string();
      EXPECT_TRUE(extension == ".in" || extension == ".out" || extension == ".ref") << "left behind: " << entry.path();
    }
  }
  winenv::testing::TempMachine machine;
  // Each test gets a new fixture and so starts from this seed, whatever tests ran before it.
  std::mt19937 random{20261216};
};

TEST_F(SortTest, SmallAndAwkwardInputs) {
  check("empty", "", default_sort_budget);
  check("one", "no final line feed", default_sort_budget);
  // The expected order is the empty line, a, ab, ab, abc, abc with CR, abc d: a prefix comes
  // first, and CR (13) sorts before the space (32).
  check("prefixes", "abc\nab\nabc d\nabc\r\na\n\nab\n", default_sort_budget);
  check("blank", "\n\n\n", default_sort_budget);
}

TEST_F(SortTest, RandomAndAlmostSortedInputsInMemory) {
  std::string random_text;
  for (int i = 0; i < 20000; ++i) random_text += random_line(random, 60) + "\n";
  check("random", random_text, default_sort_budget);
  check("runs", concatenated_runs(random, 12, 2000), default_sort_budget);
  std::string duplicates;
  // The numbers 0 to 36 as text, each at least 135 times; in byte order 10 comes before 2.
  for (int i = 0; i < 5000; ++i) duplicates += std::to_string(i % 37) + "\n";
  check("duplicates", duplicates, default_sort_budget);
  std::string long_lines;
  for (int i = 0; i < 200; ++i) long_lines += random_line(random, 8192) + "\n";
  check("long", long_lines, default_sort_budget);
}

TEST_F(SortTest, SmallBudgetsGoThroughDiskRuns) {
  std::string random_text;
  for (int i = 0; i < 20000; ++i) random_text += random_line(random, 60) + "\n";
  // Lines average about 31 bytes with the LF, so the text is near 620 KB, some nine times this
  // budget.
  check("random_disk", random_text, 64 * 1024);
  // A tiny budget makes hundreds of runs: merged in rounds.
  check("many_runs", random_text, 2 * 1024);
  check("runs_disk", concatenated_runs(random, 30, 1000), 32 * 1024);
  std::string long_lines;
  for (int i = 0; i < 100; ++i) long_lines += random_line(random, 20000) + "\n";
  // Lines reach 20000 bytes, so a single one can be larger than the whole budget.
  check("long_disk", long_lines, 4 * 1024);
}

}  // namespace
}  // namespace mergelog
