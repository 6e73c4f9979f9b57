/*
 * Follows the restart-time list through one whole cycle: schedule, take a snapshot, schedule more,
 * find what was added, cancel a part of it. One test covers replacements, a deletion and a
 * repeated entry, then checks the list, the files and the log.
 */
#include "restart_operations.h"

#include "run_log.h"
#include "rvputil_fixture.h"
#include "temp_machine.h"
#include "winenv/file_system.h"

namespace rvputil {
namespace {

using testing::RvputilTest;
using winenv::testing::write_host_file;

TEST_F(RvputilTest, OperationsAddedSinceTheSnapshotAreCancelledAndTheirCopiesDeleted) {
  ASSERT_TRUE(open_run_log(machine.win("RVPUTILDLL.LOG")));
  // Each file holds its own name as content; the sources have to exist for the checks on which of
  // them are deleted.
  for (const char* name : {"other.tmp", "TEM1.tmp", "locked.dll", "doomed.dll"})
    write_host_file(machine.host(name), name);
  // Someone else's operation, there before and after.
  ASSERT_TRUE(winenv::schedule_pending_move(machine.win("other.tmp"), machine.win("locked.dll"), true));
  const restart_snapshot before = snapshot_restart_operations();
  ASSERT_TRUE(before.valid);
  ASSERT_TRUE(winenv::schedule_pending_move(machine.win("TEM1.tmp"), machine.win("locked.dll"), true));
  ASSERT_TRUE(winenv::schedule_pending_move(machine.win("doomed.dll"), "", false));
  // Equal in every field to the entry from before the snapshot, so only counting the entries can
  // show that it is new.
  ASSERT_TRUE(winenv::schedule_pending_move(machine.win("other.tmp"), machine.win("locked.dll"), true));  // again

  const auto added = added_restart_operations(before);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0].source, machine.win("TEM1.tmp"));
  EXPECT_EQ(added[1].target, "");
  EXPECT_EQ(added[2].source, machine.win("other.tmp"));

  // The repeated entry is left out on purpose: both entries for other.tmp must survive, and with
  // them the file they share.
  ASSERT_TRUE(cancel_restart_operations({added[0], added[1]}));
  std::vector<winenv::pending_move> left;
  ASSERT_TRUE(winenv::read_pending_moves(left));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].source, machine.win("other.tmp"));
  EXPECT_EQ(left[1].source, machine.win("other.tmp"));
  EXPECT_FALSE(winenv::path_exists(machine.win("TEM1.tmp")));   // the replacement's copy
  EXPECT_TRUE(winenv::path_exists(machine.win("doomed.dll")));  // a deletion's file is the installed one
  EXPECT_TRUE(winenv::path_exists(machine.win("other.tmp")));
  // Closed before reading, so that the whole log is in the file.
  close_run_log();
  const std::string log = winenv::testing::read_host_file(machine.host("RVPUTILDLL.LOG"));
  EXPECT_NE(log.find("Restart-time replacement of " + machine.win("locked.dll") + " cancelled\r\n"), std::string::npos);
  EXPECT_NE(log.find("Restart-time deletion of " + machine.win("doomed.dll") + " cancelled\r\n"), std::string::npos);
}

}  // namespace
}  // namespace rvputil
