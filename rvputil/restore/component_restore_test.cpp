/*
 * Runs apply_component on a small installation and checks what it leaves behind: files, backup
 * directory, log, message boxes and pending restart moves. A test builds the trees inst and docs
 * (what stands), comp (what to restore) and temp (the backup), then compares the files or whole
 * snapshots with what is expected. Two sweeps repeat the restore with a fault at one file
 * operation after another: first a failing call, then a kill in a child process that finds the
 * trees through RESTORE_TOP. A failed restore must leave the old state; a killed one must leave
 * whole files that the next restore can finish.
 */
#include "component_restore.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "child_role.h"
#include "engine.h"
#include "faulty_file_operations.h"
#include "installation_fixture.h"
#include "lock_holder.h"
#include "module_directories.h"
#include "patch_csv.h"
#include "run_log.h"
#include "rvputil_fixture.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/pending_moves.h"
#include "winenv/scripted_user_interface.h"

namespace rvputil {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileOperations;
using testing::snapshot;
using testing::tree_state;
using testing::write_module;
using winenv::testing::read_host_file;
using winenv::testing::write_host_file;

const winenv::file_time year_2003 = winenv::file_time_from_unix(1041379200, 0);  // 2003-01-01 00:00:00 UTC

// Everything below a host folder whose name shows it is a temporary of
// ours or of a copy: none may survive a run.
std::vector<std::string> leftovers(const std::string& host_dir) {
  // The match is on case and on the bare prefix TEM, so a product file such as TEMPLATE.tmp would
  // be reported too; use this on trees that have none. The walk throws when host_dir does not
  // exist.
  std::vector<std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(host_dir)) {
    const std::string name = item.path().filename().string();
    if (name.find(".~") != std::string::npos || name.starts_with("TEM")) found.push_back(item.path().string());
  }
  return found;
}

// The installation: a main module in inst and a module "docs" in docs
// (found by PATH, one trailing component cut), and the component that
// restores both.
class ComponentTest : public testing::RvputilTest {
 protected:
  // Shared by the restores a test makes through restore(), so its settings and phase carry over
  // from one to the next: delay_write stays on once set, and the kill tests set the phase back
  // before each recovery.
  PatchRun run;  // the system's file operations

  void SetUp() override { ASSERT_TRUE(open_run_log(machine.win("run.log"))); }

  // Clears both trees first, so repeated calls give the same start whatever a failed or killed
  // restore left there. Times are set before attributes, while a.cfg is not yet read-only. The
  // attributes of a.cfg and hidden.txt make the restore replace protected files and show up again
  // in the backup rows.
  void make_installation() {
    fs::remove_all(machine.host("inst"));
    fs::remove_all(machine.host("docs"));
    fs::create_directories(machine.host("inst/conf"));
    fs::create_directories(machine.host("inst/plugin/sub"));
    fs::create_directories(machine.host("docs/manual"));
    write_host_file(machine.host("inst/conf/a.cfg"), "old a");
    write_host_file(machine.host("inst/conf/gone.cfg"), "old gone");
    write_host_file(machine.host("inst/plugin/sub/y"), "old y");
    write_host_file(machine.host("inst/hidden.txt"), "old hidden");
    write_host_file(machine.host("docs/index.txt"), "old index");
    const winenv::file_time when = year_2003;
    for (const char* name : {"conf\\a.cfg", "conf\\gone.cfg", "plugin\\sub\\y", "hidden.txt"})
      ASSERT_TRUE(winenv::set_file_times(inst(name), nullptr, &when));
    ASSERT_TRUE(winenv::set_file_times(machine.win("docs") + "\\index.txt", nullptr, &when));
    ASSERT_TRUE(winenv::set_file_attributes(inst("conf\\a.cfg"), winenv::attribute_readonly));
    ASSERT_TRUE(winenv::set_file_attributes(inst("hidden.txt"), winenv::attribute_hidden | winenv::attribute_system));
  }

  // The rows cover the cases that differ: 1 and 6 replace files with attributes, 2 needs a
  // directory that does not exist yet, 3 deletes, 4 puts a file where a directory with content
  // stands, 5 makes a directory, and 7 belongs to the docs module. Keys of data are row numbers,
  // so row 1 gets its content from File0001; rows 3 and 5 need none. An empty docs_data leaves row
  // 7 without its data file, so that module fails after the main one was applied.
  void make_component(const std::string& docs_data = "new index") {
    fs::remove_all(machine.host("comp"));
    std::map<int, std::string> data{{1, "new a"}, {2, "new dll"}, {4, "plugin file"}, {6, "new hidden"}};
    if (!docs_data.empty()) data[7] = docs_data;
    write_module(machine.host("comp"),
                 {"1|M|F|conf\\a.cfg|AR|||||||0", "2|A|F|bin\\new.dll|A|||||||0", "3|D|F|conf\\gone.cfg|A|||||||0",
                  "4|A|F|plugin|A|||||||0", "5|A|D|logs||||||||0", "6|M|F|hidden.txt|H|||||||0",
                  "7|M|F|index.txt|A||docs|||||0"},
                 data);
    write_host_file(machine.host("comp/PATCH.INI"),
                    "[!common]\r\nmodulenum=1\r\n[!module1]\r\nname=docs\r\n"
                    "installdirtype=PATH\r\ninstalldirvalue=" +
                        machine.win("docs") + "\\manual\r\nsystembase=1\r\n");
  }

  // Drops the backup of an earlier restore, since the modes that back up expect a new, empty
  // directory.
  void fresh_temp() {
    fs::remove_all(machine.host("temp"));
    fs::create_directories(machine.host("temp"));
  }

  int restore(restore_mode mode = restore_mode::backup_and_commit) { return restore_in(run, mode); }
  int restore_in(PatchRun& in, restore_mode mode = restore_mode::backup_and_commit) {
    return apply_component(in, winenv::no_window, machine.win("comp"), machine.win("inst"), machine.win("temp"), mode);
  }

  // Puts both module directories into one map, so that a single comparison covers the whole
  // installation. The prefix keeps the paths apart, as inst has no docs directory of its own.
  tree_state installation() {
    tree_state state = snapshot(machine.host("inst"));
    for (auto& [path, entry] : snapshot(machine.host("docs"))) state["docs/" + path] = entry;
    return state;
  }

  // Closes the log before reading it and does not open it again, so call it after the last restore
  // whose text is to be checked.
  std::string log() {
    close_run_log();
    return read_host_file(machine.host("run.log"));
  }
  std::string inst(const std::string& name) { return machine.win("inst") + "\\" + name; }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(ComponentTest, TheBackupHoldsWhatStandsNowAndTheRowsAreApplied) {
  make_installation();
  make_component();
  fresh_temp();
  EXPECT_EQ(restore(), result_ok);

  EXPECT_EQ(read_host_file(machine.host("inst/conf/a.cfg")), "new a");
  EXPECT_EQ(read_host_file(machine.host("inst/bin/new.dll")), "new dll");
  EXPECT_FALSE(fs::exists(machine.host("inst/conf/gone.cfg")));
  EXPECT_EQ(read_host_file(machine.host("inst/plugin")), "plugin file");
  EXPECT_TRUE(fs::is_directory(machine.host("inst/logs")));
  EXPECT_EQ(read_host_file(machine.host("docs/index.txt")), "new index");
  EXPECT_TRUE(leftovers(machine.host("inst")).empty());

  // Rows turned into M or A first, then D and new rows in the order made;
  // each module's rows in turn.
  std::vector<PatchRow> rows;
  std::int32_t entry = 0;
  // The empty module name stands for the main module, so the backup row of index.txt, which
  // belongs to docs, is not among the ten.
  ASSERT_EQ(read_patch_csv(machine.win("temp") + "\\PATCH.CSV", "", rows, entry), 10);
  std::vector<std::string> seen;
  for (const PatchRow& row : rows)
    seen.push_back(std::string(1, row.operation) + row.kind + " " + row.path + " " + row.attributes);
  // As read back: delete rows first, in reverse order of writing.
  EXPECT_EQ(seen, (std::vector<std::string>{"DD logs ", "DF plugin A", "DF bin\\new.dll A", "DD bin ",
                                            "MF hidden.txt HS", "MF conf\\a.cfg R", "AF conf\\gone.cfg A", "AD plugin ",
                                            "AD plugin\\sub ", "AF plugin\\sub\\y A"}));
  // Row 6 is conf\gone.cfg, whose time make_installation set to year_2003 and whose 8 bytes are
  // "old gone". The month keeps its leading zero, while the day and the last part of the time do
  // not.
  EXPECT_EQ(rows[6].date, "2003/01/1");  // the day as a plain number
  EXPECT_EQ(rows[6].time, "00:00:0");
  EXPECT_EQ(rows[6].size, 8);
  EXPECT_EQ(read_host_file(machine.host("temp/PATCH_DIR/File0002")), "old a");  // written second
  // Data files carry the number of their row in writing order. y is the sixth row that is not a
  // delete, and the delete rows of bin and bin\new.dll were written before it, which makes 8.
  EXPECT_EQ(read_host_file(machine.host("temp/PATCH_DIR/File0008")), "old y");
  // With PATCH.INI copied along, the backup directory is a complete component that roll_back can
  // take as its component_dir.
  EXPECT_EQ(read_host_file(machine.host("temp/PATCH.INI")), read_host_file(machine.host("comp/PATCH.INI")));

  const std::string text = log();
  EXPECT_TRUE(has(text,
                  " NoCheckModuleBlock :  \r\n \r\n Number of Sub module Blocks:1 \r\n --------MODULE0:-------\r\n"
                  "    MODULENAME      = docs \r\n"))
      << text;
  EXPECT_TRUE(has(text, "---MODULE  = docs INSTALLDIRECTORY   = " + machine.win("docs") + " \r\n")) << text;
  EXPECT_TRUE(has(text, "\r\n=== Backup start === ")) << text;
  EXPECT_TRUE(has(text, "File extraced (1): " + inst("hidden.txt") + "\r\n")) << text;
  EXPECT_TRUE(has(text, "Patch SuccessFully applied for module docs\r\n")) << text;
  EXPECT_FALSE(has(text, "RollBack")) << text;
}

// The main module is already applied when docs fails, so this shows that a rollback also reaches
// modules that had succeeded. In the log the main module has an empty name. The phase stays at
// phase_restoring afterwards, which the next test uses to tell rollbacks from earlier failures.
TEST_F(ComponentTest, AFailingModuleRollsEveryModuleBackByteForByte) {
  make_installation();
  make_component("");  // the docs module's data file is missing: the second module fails
  fresh_temp();
  const tree_state before = installation();
  EXPECT_EQ(restore(), result_failed);
  EXPECT_EQ(testing::difference(before, installation()), "");
  EXPECT_TRUE(leftovers(machine.host("inst")).empty());
  const std::string text = log();
  EXPECT_TRUE(has(text, "Patch SuccessFully applied for module \r\n")) << text;
  EXPECT_TRUE(has(text, "Error during patch application for module docs\r\n")) << text;
  EXPECT_TRUE(has(text, "\r\nRollBack Process Start \r\n")) << text;
  EXPECT_EQ(run.phase(), phase_restoring);
}

TEST_F(ComponentTest, AFailureAtAnyFileOperationLeavesTheInstallationOldOrNew) {
  make_installation();
  make_component();
  fresh_temp();
  const tree_state before = installation();
  ASSERT_EQ(restore(), result_ok);
  const tree_state after = installation();
  int failures = 0;
  int rolled_back = 0;
  // Each pass rebuilds the installation and fails one file operation: the first in pass 1, the
  // second in pass 2, and so on. The loop has no bound of its own; it ends with the first pass in
  // which the restore finished before reaching the chosen call.
  for (int call = 1;; ++call) {
    make_installation();
    fresh_temp();
    FaultyFileOperations faulty(call);
    PatchRun faulty_run(faulty);
    const int result = restore_in(faulty_run);
    if (!faulty.hit()) break;
    const tree_state now = installation();
    // A failed call need not fail the restore. If the result is still result_ok, the installation
    // must be entirely the new one; with another result it must be entirely the old one, never a
    // mixture.
    if (result == result_ok) {
      EXPECT_EQ(testing::difference(after, now), "") << "call " << call;
    } else {
      ++failures;
      if (faulty_run.phase() == phase_restoring) ++rolled_back;
      EXPECT_EQ(testing::difference(before, now), "") << "call " << call;
    }
    EXPECT_EQ(leftovers(machine.host("inst")), std::vector<std::string>()) << "call " << call;
  }
  // These bounds keep the sweep from passing without testing much: enough calls must have failed,
  // and enough of those failures must have come late enough to start a rollback.
  EXPECT_GT(failures, 10);
  EXPECT_GT(rolled_back, 5);
}

// Goes through the three outcomes for a file in use: without delay_write the restore fails and
// changes nothing; with it but without commit the file keeps its old content and nothing is
// scheduled; with commit one replacement waits for the restart.
TEST_F(ComponentTest, AFileInUseIsBackedUpAndReplacedAtRestartOnlyWithDelayWrite) {
  make_installation();
  make_component();
  fresh_temp();
  const tree_state before = installation();
  {
    // Held for this block alone, so the file is free again before make_installation deletes and
    // rewrites it.
    winenv::testing::LockHolder holder(inst("hidden.txt"));
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(restore(), result_failed);
    EXPECT_EQ(testing::difference(before, installation()), "");
    EXPECT_TRUE(has(transcript(), "\"Access denied for " + testing::shown(inst("hidden.txt")) + ".\"")) << transcript();

    run.delay_write = true;
    fresh_temp();
    EXPECT_EQ(restore(restore_mode::backup_without_commit),
              result_ok);  // without commit: the copies go, no restart is needed
    // The backup is complete even though the file itself could not be replaced: hidden.txt is the
    // first row written, hence File0001.
    EXPECT_EQ(read_host_file(machine.host("temp/PATCH_DIR/File0001")), "old hidden");
    EXPECT_EQ(read_host_file(machine.host("inst/hidden.txt")), "old hidden");
    EXPECT_TRUE(leftovers(machine.host("inst")).empty());
    std::vector<winenv::pending_move> moves;
    ASSERT_TRUE(winenv::read_pending_moves(moves));
    EXPECT_TRUE(moves.empty());
  }
  make_installation();
  fresh_temp();
  // The file was made anew, so it needs a new holder. delay_write is still on from the block
  // above.
  winenv::testing::LockHolder holder(inst("hidden.txt"));
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(restore(), result_restart_needed);
  std::vector<winenv::pending_move> moves;
  ASSERT_TRUE(winenv::read_pending_moves(moves));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].target, inst("hidden.txt"));
  // The file must be free before the scheduled move is carried out, as it would be after a
  // restart.
  holder.end();
  std::vector<winenv::pending_outcome> outcomes;
  ASSERT_TRUE(winenv::apply_pending_moves(outcomes));  // what winpending apply does at boot
  EXPECT_EQ(read_host_file(machine.host("inst/hidden.txt")), "new hidden");
  // Row 6 gives H alone, so the system attribute the old file had is gone: the move brings the new
  // attributes along with the content.
  EXPECT_EQ(winenv::get_file_attributes(inst("hidden.txt")), winenv::attribute_hidden);
  EXPECT_TRUE(leftovers(machine.host("inst")).empty());
}

// One row with a path that leaves the installation directory rejects the component as a whole: the
// seven valid rows before it must not be applied either.
TEST_F(ComponentTest, RowsReachingOutsideTheInstallationTouchNothing) {
  make_installation();
  make_component();
  fresh_temp();
  fs::create_directories(machine.host("outside"));
  write_host_file(machine.host("outside/victim"), "mine");
  std::string csv = read_host_file(machine.host("comp/PATCH.CSV"));
  // Written as raw tab-separated text, where an empty field stands before the path; the short form
  // used in make_component has no such field. Seen from inst, the path leads to the sibling
  // directory outside.
  csv += "8\tD\tF\t..\\outside\\victim\tA\t\t\t\t\t\t\t0\r\n";
  write_host_file(machine.host("comp/PATCH.CSV"), csv);
  // Read-only, so that the check below also notices a restore that clears the attribute before it
  // finds the path invalid.
  ASSERT_TRUE(winenv::set_file_attributes(machine.win("outside") + "\\victim", winenv::attribute_readonly));
  const tree_state before = installation();
  EXPECT_EQ(restore(), result_invalid);
  EXPECT_EQ(testing::difference(before, installation()), "");
  EXPECT_EQ(read_host_file(machine.host("outside/victim")), "mine");
  EXPECT_EQ(winenv::get_file_attributes(machine.win("outside") + "\\victim"), winenv::attribute_readonly);
  EXPECT_TRUE(has(transcript(), "\"File Path Invalid for ..\\\\outside\\\\victim.\"")) << transcript();
}

TEST_F(ComponentTest, AbsentModulesAreSkippedAndStaleRestartCopiesCleared) {
  make_installation();
  make_component();
  fresh_temp();
  std::string ini = read_host_file(machine.host("comp/PATCH.INI"));
  // The 11 is the length of "modulenum=1", so the new key lands in the same section, right below
  // it.
  ini.replace(ini.find("modulenum=1"), 11, "modulenum=1\r\nnocheckmoduleblock=YES");
  write_host_file(machine.host("comp/PATCH.INI"), ini);
  fs::remove_all(machine.host("docs"));
  // A copy a killed run made for a restart-time replacement but never
  // scheduled, one that is scheduled, and a file of the product's own.
  write_host_file(machine.host("inst/TEM1A2B.tmp"), "stale");
  // TEM0001.tmp has to stay because a pending move still needs it as its source, and TEMPLATE.tmp
  // because it merely shares the prefix. leftovers() would report both, so this test looks at the
  // files one by one.
  write_host_file(machine.host("inst/TEM0001.tmp"), "scheduled");
  write_host_file(machine.host("inst/TEMPLATE.tmp"), "product");
  ASSERT_TRUE(winenv::schedule_pending_move(inst("TEM0001.tmp"), inst("conf\\a.cfg"), true));
  EXPECT_EQ(restore(), result_ok);
  EXPECT_EQ(read_host_file(machine.host("inst/conf/a.cfg")), "new a");
  EXPECT_FALSE(fs::exists(machine.host("inst/TEM1A2B.tmp")));
  EXPECT_TRUE(fs::exists(machine.host("inst/TEM0001.tmp")));
  EXPECT_TRUE(fs::exists(machine.host("inst/TEMPLATE.tmp")));
  EXPECT_FALSE(fs::exists(machine.host("docs")));

  // temp still holds the backup of the first restore; the missing PATCH.INI must decide the result
  // regardless.
  fs::remove(machine.host("comp/PATCH.INI"));
  EXPECT_EQ(restore(), result_missing);
  EXPECT_TRUE(has(transcript(), "\"" + testing::shown(machine.win("comp") + "\\PATCH.INI") + " is not found.\""));
}

// Runs the restore of the test's component, killed at the counted file
// operation given ("<call> before|after"); exits 0 when it ran to the end.
WINENV_CHILD_ROLE(killed_restore) {
  // The child's boxes go nowhere: the parent judges by the exit status and the files left on disk.
  std::FILE* quiet = std::fopen("/dev/null", "w");
  winenv::set_user_interface(std::make_unique<winenv::ScriptedUserInterface>("", quiet));
  // stoi stops at the blank, so "17 before" gives 17; the word after it picks the side of the call
  // on which the process dies.
  const int call = std::stoi(argument);
  const auto fault =
      argument.ends_with("before") ? FaultyFileOperations::fault::kill_before : FaultyFileOperations::fault::kill_after;
  FaultyFileOperations faulty(call, fault);
  PatchRun run(faulty);
  // Set by the parent test before it starts the child, so that both work on the same trees.
  const char* top = std::getenv("RESTORE_TOP");
  const std::string win = winenv::to_windows_path(top);
  const int result = apply_component(run, winenv::no_window, win + "\\comp", win + "\\inst", win + "\\temp",
                                     restore_mode::backup_and_commit);
  // Any result other than result_ok becomes 1, which the parent can tell from a kill: SIGKILL is
  // 9, reported as 128 + 9 = 137.
  return result == result_ok ? 0 : 1;
}

TEST_F(ComponentTest, AKilledRestoreLeavesEveryFileOldOrNewAndTheNextRunFinishesIt) {
  make_installation();
  make_component();
  fresh_temp();
  const tree_state before = installation();
  ASSERT_EQ(restore(), result_ok);
  const tree_state after = installation();
  ::setenv("RESTORE_TOP", machine.work().c_str(), 1);
  int kills = 0;
  // The limit stops a restore that never ends by itself; running into it reaches the FAIL below.
  // Normally the test returns from inside the loop, in the first pass whose call number lies
  // beyond the last operation.
  for (int call = 1; call < 400; ++call) {
    for (const char* when : {"before", "after"}) {
      make_installation();
      fresh_temp();
      const int status = winenv::testing::run_role("killed_restore", std::to_string(call) + " " + when);
      if (status == 0) {
        EXPECT_EQ(testing::difference(after, installation()), "") << call << " " << when;
        ASSERT_GT(kills, 20);
        return;
      }
      ASSERT_EQ(status, 128 + SIGKILL) << call << " " << when;
      ++kills;
      // Every file is as it was or as restored: never cut short, never gone
      // unless the restore removes it.
      const tree_state now = installation();
      for (const auto& [path, entry] : now) {
        // Temporary copies may be incomplete after a kill and are not judged here. They must be
        // gone after the next restore, which the end of the pass checks.
        if (entry.directory || path.find(".~") != std::string::npos || path.starts_with("TEM")) continue;
        const auto old_entry = before.find(path);
        const auto new_entry = after.find(path);
        const bool is_old = old_entry != before.end() && old_entry->second.content == entry.content;
        const bool is_new = new_entry != after.end() && new_entry->second.content == entry.content;
        EXPECT_TRUE(is_old || is_new) << path << " after a kill " << when << " call " << call;
      }
      for (const auto& [path, entry] : before) {
        // A missing file is accepted when the restored state does not have it either, as with
        // conf/gone.cfg. hidden.txt, which exists in both states, must be present at whatever
        // moment the kill came.
        if (entry.directory || now.count(path) != 0) continue;
        EXPECT_FALSE(after.count(path) != 0 && !after.at(path).directory)
            << path << " missing after a kill " << when << " call " << call;
      }
      // The next run (a fresh backup folder, as each uninstall makes) ends
      // with the restored installation and nothing left over.
      fresh_temp();
      // The installation is deliberately not rebuilt here: the recovery has to start from what the
      // killed process left. Only the phase and the backup directory are put back.
      run.set_phase(phase_uninstalling);
      EXPECT_EQ(restore(), result_ok) << call << " " << when;
      EXPECT_EQ(testing::difference(after, installation()), "") << call << " " << when;
      EXPECT_EQ(leftovers(machine.host("inst")), std::vector<std::string>()) << call << " " << when;
    }
  }
  FAIL() << "the restore never ran to its end";
}

// Runs the restore of the test's component to its end (or its kill).
WINENV_CHILD_ROLE(plain_restore) {
  // Unlike killed_restore this role uses the system's file operations and carries no fault; a kill
  // comes from the parent, at a moment set by the clock.
  std::FILE* quiet = std::fopen("/dev/null", "w");
  winenv::set_user_interface(std::make_unique<winenv::ScriptedUserInterface>("", quiet));
  const std::string win = winenv::to_windows_path(std::getenv("RESTORE_TOP"));
  PatchRun run;
  const int result = apply_component(run, winenv::no_window, win + "\\comp", win + "\\inst", win + "\\temp",
                                     restore_mode::backup_and_commit);
  return result == result_ok ? 0 : 1;
}

// Complements the sweep above, which kills just before or after an operation: large files make it
// likely that a kill falls inside a copy.
TEST_F(ComponentTest, KilledAtRandomMomentsWhileLargeFilesAreCopiedNoFileIsCutShort) {
  // Old and new content have the same length, 24 MiB, but no byte in common, so a file that is cut
  // short or mixed equals neither.
  const std::string old_content(24 << 20, 'o');
  const std::string new_content(24 << 20, 'n');
  const auto prepare = [&] {
    make_installation();
    write_host_file(machine.host("inst/conf/a.cfg"), old_content);
    fresh_temp();
  };
  make_component();
  // Replaces the data of row 1, the row that restores conf\a.cfg.
  write_host_file(machine.host("comp/PATCH_DIR/File0001"), new_content);
  prepare();
  ::setenv("RESTORE_TOP", machine.work().c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(winenv::testing::run_role("plain_restore", ""), 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  const tree_state after = installation();
  for (int step = 1; step <= 12; ++step) {
    prepare();
    winenv::testing::child restore_process = winenv::testing::start_role("plain_restore", "");
    // The kills are spread over the measured time of a full run: if that took 1300 ms, they come
    // after 100, 200 and so on up to 1200 ms.
    std::this_thread::sleep_for(whole_run * step / 13);
    ::kill(restore_process.pid, SIGKILL);
    // The child must have ended before a.cfg is read, or it could still be writing.
    winenv::testing::wait_for_exit(restore_process);
    const std::string a = read_host_file(machine.host("inst/conf/a.cfg"));
    // Compared as a plain condition, so that a failure prints the size and not 24 MiB of text.
    EXPECT_TRUE(a == old_content || a == new_content)
        << "a.cfg of " << a.size() << " bytes after a kill at step " << step;
    fresh_temp();
    run.set_phase(phase_uninstalling);
    EXPECT_EQ(restore(), result_ok) << step;
    EXPECT_EQ(testing::difference(after, installation()), "") << step;
    EXPECT_EQ(leftovers(machine.host("inst")), std::vector<std::string>()) << step;
  }
}

}  // namespace
}  // namespace rvputil
