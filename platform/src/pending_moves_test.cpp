/*
 * Exercises the list of restart-time operations through its public calls and through the registry
 * value that stores it. Each test makes a TempMachine first and takes its paths from it.
 * Operations are scheduled, then applied or cancelled, and the list is read back, either decoded
 * with read_pending_moves or as raw bytes with raw_value. One test runs two child processes that
 * schedule at the same time, which depends on the lock held around each read and write-back.
 */
#include "winenv/pending_moves.h"

#include <gtest/gtest.h>

#include "../testing/child_role.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/registry.h"

namespace winenv {
namespace {

using testing::read_host_file;
using testing::TempMachine;
using testing::write_host_file;

// Returns the stored bytes unparsed, NULs included, so the exact layout can be compared. A failed
// open or read gives "(none)", which is how a test sees that the value was deleted with its last
// entry.
std::string raw_value() {
  RegistryKey key;
  registry_value value;
  if (reg_open_key(RegistryKey::root(hive::local_machine), "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                   key_query_value, key) != error_success ||
      reg_get_value(key, "PendingFileRenameOperations", value) != error_success) {
    return "(none)";
  }
  EXPECT_EQ(value.type, reg_multi_sz);
  return std::string(value.data.begin(), value.data.end());
}

// Schedules 40 deletions of "<argument><n>" as fast as it can.
WINENV_CHILD_ROLE(schedule_many) {
  // Each call reads the whole list and writes it back, so two of these processes have many chances
  // to overlap. The first failure ends the role with exit code 1.
  for (int n = 0; n < 40; ++n) {
    if (!schedule_pending_move(argument + std::to_string(n), "", false)) return 1;
  }
  return 0;
}

TEST(PendingMovesTest, ProcessesSchedulingAtOnceLoseNoOperation) {
  TempMachine machine;
  ASSERT_TRUE(schedule_pending_move(machine.win("zero"), "", false));
  testing::child first = testing::start_role("schedule_many", machine.win("first"));
  testing::child second = testing::start_role("schedule_many", machine.win("second"));
  EXPECT_EQ(testing::wait_for_exit(first), 0);
  EXPECT_EQ(testing::wait_for_exit(second), 0);
  std::vector<pending_move> moves;
  ASSERT_TRUE(read_pending_moves(moves));
  // One entry from the parent and 40 from each child: 1 + 40 + 40 = 81. A lost update would leave
  // fewer.
  EXPECT_EQ(moves.size(), 81u);
}

TEST(PendingMovesTest, DelayedMovesAreRecordedAsTheSystemRecordsThem) {
  TempMachine machine;
  const std::string a = machine.win("a.tmp"), b = machine.win("b.dll"), c = machine.win("c.dll");
  ASSERT_TRUE(move_file(a, b, move_replace_existing | move_delay_until_reboot));
  ASSERT_TRUE(move_file(c, "", move_delay_until_reboot));
  ASSERT_TRUE(move_file(a, c, move_delay_until_reboot));
  using namespace std::string_literals;
  // Strings come in pairs, source then target. The '!' for replacing stands before the target's
  // prefix, and a deletion has an empty target, hence the two NULs in the middle. The last two end
  // the final target and the list. The s suffix keeps the embedded NULs; a plain literal would be
  // cut at the first.
  EXPECT_EQ(raw_value(),
            "\\??\\" + a + "\0!\\??\\"s + b + "\0\\??\\"s + c + "\0\0\\??\\"s + a + "\0\\??\\"s + c + "\0\0"s);
  std::vector<pending_move> moves;
  ASSERT_TRUE(read_pending_moves(moves));
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].source, a);
  EXPECT_EQ(moves[0].target, b);
  EXPECT_TRUE(moves[0].replace_existing);
  EXPECT_EQ(moves[1].target, "");
  EXPECT_FALSE(moves[2].replace_existing);
}

TEST(PendingMovesTest, ApplyingDoesEachOnceAndKeepsWhatFailed) {
  TempMachine machine;
  write_host_file(machine.host("new.tmp"), "new");
  write_host_file(machine.host("lib.dll"), "old");
  write_host_file(machine.host("gone.dll"), "x");
  write_host_file(machine.host("second.tmp"), "2");
  write_host_file(machine.host("taken.dll"), "t");
  write_host_file(machine.host("kept.dll"), "k");
  ASSERT_TRUE(set_file_attributes(machine.win("kept.dll"), attribute_readonly));
  ASSERT_TRUE(schedule_pending_move(machine.win("new.tmp"), machine.win("lib.dll"), true));
  ASSERT_TRUE(schedule_pending_move(machine.win("gone.dll"), "", false));
  ASSERT_TRUE(schedule_pending_move(machine.win("second.tmp"), machine.win("taken.dll"), false));  // target exists
  ASSERT_TRUE(schedule_pending_move(machine.win("kept.dll"), "", false));                          // read-only
  // The source is missing but the target exists, so carry_out counts the move as done and touches
  // nothing.
  ASSERT_TRUE(schedule_pending_move(machine.win("absent.tmp"), machine.win("lib.dll"), true));     // done before
  std::vector<pending_outcome> outcomes;
  ASSERT_TRUE(apply_pending_moves(outcomes));
  // Outcomes follow the scheduled order, failures included; only the successful entries leave the
  // list.
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_TRUE(outcomes[0].done);
  EXPECT_TRUE(outcomes[1].done);
  EXPECT_FALSE(outcomes[2].done);
  EXPECT_EQ(outcomes[2].error, error_already_exists);
  EXPECT_FALSE(outcomes[3].done);
  EXPECT_EQ(outcomes[3].error, error_access_denied);
  EXPECT_TRUE(outcomes[4].done);
  EXPECT_EQ(read_host_file(machine.host("lib.dll")), "new");
  EXPECT_FALSE(path_exists(machine.win("gone.dll")));
  std::vector<pending_move> left;
  ASSERT_TRUE(read_pending_moves(left));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].source, machine.win("second.tmp"));
  EXPECT_EQ(left[1].source, machine.win("kept.dll"));

  // With both obstacles gone, the second pass tries just the two entries that stayed and empties
  // the list.
  ASSERT_TRUE(delete_file(machine.win("taken.dll")));
  ASSERT_TRUE(set_file_attributes(machine.win("kept.dll"), attribute_normal));
  ASSERT_TRUE(apply_pending_moves(outcomes));
  EXPECT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(read_host_file(machine.host("taken.dll")), "2");
  EXPECT_EQ(raw_value(), "(none)");
  // A missing value reads as an empty list, so applying succeeds, and outcomes from the previous
  // pass are cleared.
  ASSERT_TRUE(apply_pending_moves(outcomes));
  EXPECT_TRUE(outcomes.empty());
}

TEST(PendingMovesTest, CancellingTakesOutOneEqualEntryEachAndKeepsTheRest) {
  TempMachine machine;
  const std::string a = machine.win("a.tmp"), b = machine.win("b.dll"), c = machine.win("c.dll");
  ASSERT_TRUE(schedule_pending_move(a, b, true));
  ASSERT_TRUE(schedule_pending_move(c, "", false));
  ASSERT_TRUE(schedule_pending_move(a, b, true));  // the same operation twice
  ASSERT_TRUE(schedule_pending_move(a, c, false));
  std::vector<pending_move> moves;
  ASSERT_TRUE(read_pending_moves(moves));
  ASSERT_EQ(moves.size(), 4u);

  // One of the twins, the deletion, and operations that differ only in the
  // replace flag or are not there at all.
  pending_move not_replacing = moves[0];
  not_replacing.replace_existing = false;
  pending_move absent{machine.win("x.tmp"), b, true};
  // The twins are equal in every field, so moves[2] matches the first of them, at the front of the
  // list, and the search stops there. The later twin stays. The two requests without a match are
  // skipped and do not make the call fail.
  ASSERT_TRUE(cancel_pending_moves({moves[2], moves[1], not_replacing, absent}));
  std::vector<pending_move> left;
  ASSERT_TRUE(read_pending_moves(left));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].target, b);
  EXPECT_TRUE(left[0].replace_existing);
  EXPECT_EQ(left[1].target, c);

  ASSERT_TRUE(cancel_pending_moves(left));
  EXPECT_EQ(raw_value(), "(none)");
  // Nothing matches, so the call returns true without writing the value.
  ASSERT_TRUE(cancel_pending_moves(left));  // nothing left to take out
}

}  // namespace
}  // namespace winenv
