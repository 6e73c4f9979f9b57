/*
 * Takes two scheduled operations through listing, a partly failed apply, a repaired second apply
 * and an empty list. The steps build on each other: each apply changes what the following list
 * must show. Everything runs inside one private machine, through run_winpending rather than a
 * child process.
 */
#include "winpending.h"

#include <gtest/gtest.h>

#include <sstream>

#include "temp_machine.h"
#include "winenv/file_system.h"
#include "winenv/pending_moves.h"

namespace winpending {
namespace {

using winenv::testing::read_host_file;
using winenv::testing::TempMachine;
using winenv::testing::write_host_file;

// Replaces out and err on each call, so an expectation sees the output of the latest run alone.
int run(const std::vector<std::string>& arguments, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int status = run_winpending(arguments, o, e);
  out = o.str();
  err = e.str();
  return status;
}

TEST(WinpendingTest, ListsAppliesAndReportsWhatStays) {
  TempMachine machine;
  write_host_file(machine.host("TEM1.tmp"), "new");
  write_host_file(machine.host("app.dll"), "old");
  write_host_file(machine.host("old.dll"), "x");
  // The read-only attribute makes the first apply fail on this file with "Access is denied."
  ASSERT_TRUE(winenv::set_file_attributes(machine.win("old.dll"), winenv::attribute_readonly));
  ASSERT_TRUE(winenv::move_file(machine.win("TEM1.tmp"), machine.win("app.dll"),
                                winenv::move_replace_existing | winenv::move_delay_until_reboot));
  ASSERT_TRUE(winenv::move_file(machine.win("old.dll"), "", winenv::move_delay_until_reboot));
  std::string out, err;
  EXPECT_EQ(run({}, out, err), 0);
  const std::string moved = "move \"" + machine.win("TEM1.tmp") + "\" to \"" + machine.win("app.dll") + "\" (replace)";
  const std::string deleted = "delete \"" + machine.win("old.dll") + "\"";
  EXPECT_EQ(out, moved + "\n" + deleted + "\n");
  // The move succeeds and the deletion fails, so the status is 1 although one operation was done.
  EXPECT_EQ(run({"apply"}, out, err), 1);
  EXPECT_EQ(out, "done: " + moved + "\n");
  EXPECT_EQ(err, "ERROR: cannot " + deleted + ": Access is denied.\n");
  EXPECT_EQ(read_host_file(machine.host("app.dll")), "new");
  EXPECT_EQ(run({"list"}, out, err), 0);
  EXPECT_EQ(out, deleted + "\n");
  // Clearing the attribute lets the deletion that stayed pending succeed on the next apply.
  ASSERT_TRUE(winenv::set_file_attributes(machine.win("old.dll"), winenv::attribute_normal));
  EXPECT_EQ(run({"apply"}, out, err), 0);
  EXPECT_EQ(out, "done: " + deleted + "\n");
  EXPECT_EQ(run({"list"}, out, err), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(run({"apply", "now"}, out, err), 1);
  EXPECT_EQ(err, "ERROR: usage: winpending [list | apply]\n");
}

}  // namespace
}  // namespace winpending
