/*
 * Runs apply_patch on real files in a temporary machine and checks what is left on disk, what the
 * log says and what the user was shown. A test builds the installation under "inst" and a module
 * of rows and data files under "module", calls apply(), and then compares. The run belongs to the
 * fixture, so a test that applies twice carries its phase and queued operations into the second
 * call. Reading the log closes it, so that comes after the last apply.
 */
#include "engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "faulty_file_operations.h"
#include "installation_fixture.h"
#include "lock_holder.h"
#include "pe_writer.h"
#include "run_log.h"
#include "rvputil_fixture.h"
#include "winenv/file_system.h"
#include "winenv/pending_moves.h"

namespace rvputil {
namespace {

namespace fs = std::filesystem;
using testing::snapshot;
using testing::write_module;
using winenv::testing::read_host_file;
using winenv::testing::write_host_file;

// Counted in units of 100 nanoseconds since 1601: 12,622,780,800 seconds, which is midnight UTC on
// 1 January 2001.
constexpr winenv::file_time year_2001 = 126227808000000000ull;

class EngineTest : public testing::RvputilTest {
 protected:
  PatchRun run;  // the system's file operations, a fresh run per test

  // The installation folder must exist, or apply() would end with engine_missing before reading a
  // row.
  void SetUp() override {
    fs::create_directories(machine.host("inst"));
    ASSERT_TRUE(open_run_log(machine.win("run.log")));
  }
  // Drops whatever a test left queued, including after an assertion ended it early.
  void TearDown() override { run.finish_delayed_operations(queue_end::discard); }
  // Sets delay_write anew on each call, so an earlier call in the same test has no influence on
  // it.
  int apply(int delay_write = 0, const std::string& module = "") {
    run.delay_write = delay_write != 0;
    return apply_patch(run, machine.win("module"), machine.win("inst"), module);
  }
  // Closing comes first so that the whole text is in the file; later engine messages would not
  // reach it.
  std::string log() {
    close_run_log();
    return read_host_file(machine.host("run.log"));
  }
  std::string inst(const std::string& name) { return machine.win("inst") + "\\" + name; }
  // A data file with a known last-write time.
  void date_data(int number) {
    char name[16];
    // Four digits with leading zeros, so 1 becomes "File0001", the name the engine looks for.
    std::snprintf(name, sizeof name, "File%04d", number);
    const winenv::file_time when = year_2001;
    ASSERT_TRUE(winenv::set_file_times(machine.win("module") + "\\PATCH_DIR\\" + name, nullptr, &when));
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// One module that covers the ordinary rows together: files replaced, created and deleted, folders
// removed and created, a folder taking the place of a file, and a folder that cannot go because it
// still has content.
TEST_F(EngineTest, RowsAddModifyAndDeleteFilesAndDirectoriesWithExactAttributesAndTimes) {
  fs::create_directories(machine.host("inst/conf"));
  fs::create_directories(machine.host("inst/old/sub"));
  fs::create_directories(machine.host("inst/busy"));
  write_host_file(machine.host("inst/conf/a.cfg"), "old a");
  write_host_file(machine.host("inst/conf/gone.cfg"), "bye");
  write_host_file(machine.host("inst/busy/keep"), "stays");
  write_host_file(machine.host("inst/was_file"), "a file where a folder goes");
  // A read-only target shows that the engine clears the attribute before it replaces the file.
  ASSERT_TRUE(winenv::set_file_attributes(inst("conf\\a.cfg"), winenv::attribute_readonly));
  write_module(machine.host("module"),
               {"1|M|F|conf\\a.cfg|AR|||||2007/05/24|10:20:30|5", "2|M|F|bin\\new\\tool.exe|H|||||||3",
                "3|D|F|conf\\gone.cfg|A|||||||0", "4|D|D|old||||||||0", "5|D|D|old\\sub||||||||0",
                "6|A|D|logs|H||||||||0", "7|A|D|was_file|||||||| 0", "8|D|D|busy||||||||0"},
               {{1, "new a"}, {2, "exe"}});
  date_data(1);
  EXPECT_EQ(apply(), engine_ok);

  winenv::file_times times;  // before reading the file moves its access time
  ASSERT_TRUE(winenv::get_file_times(inst("conf\\a.cfg"), times));
  EXPECT_EQ(times.last_write, year_2001);
  // Only the last-write time was set on the data file, so the copy's access time must have been
  // taken from it.
  EXPECT_EQ(times.last_access, year_2001);
  EXPECT_EQ(read_host_file(machine.host("inst/conf/a.cfg")), "new a");
  EXPECT_EQ(winenv::get_file_attributes(inst("conf\\a.cfg")), winenv::attribute_archive | winenv::attribute_readonly);
  EXPECT_EQ(read_host_file(machine.host("inst/bin/new/tool.exe")), "exe");
  // Hidden alone: the archive attribute is not added when the row does not name it.
  EXPECT_EQ(winenv::get_file_attributes(inst("bin\\new\\tool.exe")), winenv::attribute_hidden);
  EXPECT_FALSE(fs::exists(machine.host("inst/conf/gone.cfg")));
  EXPECT_FALSE(fs::exists(machine.host("inst/old")));
  EXPECT_TRUE(fs::is_directory(machine.host("inst/logs")));
  EXPECT_TRUE(fs::is_directory(machine.host("inst/was_file")));
  EXPECT_EQ(read_host_file(machine.host("inst/busy/keep")), "stays");  // a folder with files stays
  // Staged copies carry ".~" in their names, and none may remain after a successful run.
  for (const auto& item : fs::recursive_directory_iterator(machine.host("inst"))) {
    EXPECT_EQ(item.path().string().find(".~"), std::string::npos) << item.path();
  }

  const std::string text = log();
  const std::string source = machine.win("module") + "\\PATCH_DIR\\File0001";
  EXPECT_TRUE(has(text, "Total number of files to be processed: 8\r\n")) << text;
  // The count is 4 because the three folder rows were already counted when they were listed, and
  // this file is the fourth deletion.
  EXPECT_TRUE(has(text, "(4)DELETED " + inst("conf\\gone.cfg") + " \r\n")) << text;
  // The subfolder goes before its parent although its row comes later, and both lines still show
  // 4, since removal does not count again.
  EXPECT_TRUE(has(text, "(4)DELETED " + inst("old\\sub") + " \r\n(4)DELETED " + inst("old") + " \r\n")) << text;
  // 145 is the Windows code for a directory that is not empty.
  EXPECT_TRUE(has(text, ":" + inst("busy") + ":RemoveDirectory:ERROR CODE=145\r\n")) << text;
  EXPECT_TRUE(has(text, "WARNING: " + inst("busy") + " not present\r\n")) << text;
  // Fifth, after the four deletions, although it is the first row of the file.
  EXPECT_TRUE(has(text, "(5)COPIED " + source + " to " + inst("conf\\a.cfg") + " \r\n")) << text;
  EXPECT_TRUE(has(text, "WARNING: " + inst("bin\\new\\tool.exe") + " not present\r\n")) << text;  // M of a new file
  EXPECT_TRUE(has(text, "(7)CREATED " + inst("logs") + " \r\n")) << text;
  // Warnings go to the log alone; the user is asked nothing.
  EXPECT_EQ(transcript(), "");
}

// The new content arrives as another file renamed over the old one, which by itself would belong
// to the user running the program. Owner, group and mode therefore have to be carried over.
TEST_F(EngineTest, AReplacedFileKeepsItsOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  const std::string host = machine.host("inst/owned.cfg");
  write_host_file(host, "old");
  ASSERT_EQ(::chown(host.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(host.c_str(), 0640), 0);
  write_module(machine.host("module"), {"1|M|F|owned.cfg|A|||||||0"}, {{1, "new"}});
  EXPECT_EQ(apply(), engine_ok);
  EXPECT_EQ(read_host_file(host), "new");
  struct stat st {};
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // The mask drops the file type and leaves the permission bits for the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The sources are version 1.2 and the targets 1.3, so each replacement would be a downgrade. The S
// row is skipped, the E row with a damaged target goes through, and the E row with an intact
// target stops the run.
TEST_F(EngineTest, VersionChecksKeepNewerBinariesAndDamagedOnesAreNeverOlder) {
  winenv::testing::pe_options older;
  older.version = 0x0001000200000000ull;
  winenv::testing::pe_options newer;
  newer.version = 0x0001000300000000ull;
  std::string damaged = winenv::testing::make_pe_file(newer);
  // With its end missing the file has no readable version, so the source does not count as older
  // and replaces it.
  damaged.resize(damaged.size() - 40);  // the resource section cut short
  write_host_file(machine.host("inst/s.dll"), winenv::testing::make_pe_file(newer));
  write_host_file(machine.host("inst/e.dll"), winenv::testing::make_pe_file(newer));
  write_host_file(machine.host("inst/cut.dll"), damaged);
  ASSERT_TRUE(winenv::set_file_attributes(inst("e.dll"), winenv::attribute_readonly));
  // The row that stops the run comes last, so the other two are done by then. Its small "e" shows
  // that the letter's case does not matter.
  write_module(machine.host("module"), {"1|M|F|s.dll|A||||S|||0", "2|M|F|cut.dll|A||||E|||0", "3|M|F|e.dll|A||||e|||0"},
               {{1, winenv::testing::make_pe_file(older)},
                {2, winenv::testing::make_pe_file(older)},
                {3, winenv::testing::make_pe_file(older)}});
  EXPECT_EQ(apply(), engine_stopped);
  EXPECT_EQ(read_host_file(machine.host("inst/s.dll")), winenv::testing::make_pe_file(newer));
  EXPECT_EQ(read_host_file(machine.host("inst/cut.dll")), winenv::testing::make_pe_file(older));
  EXPECT_EQ(read_host_file(machine.host("inst/e.dll")), winenv::testing::make_pe_file(newer));
  EXPECT_EQ(winenv::get_file_attributes(inst("e.dll")), winenv::attribute_normal);  // read-only cleared by then
  const std::string text = log();
  EXPECT_TRUE(has(text, "(1)COPIED ")) << text;  // kept, but counted and logged
  EXPECT_TRUE(has(transcript(), "\"Cannot copy " + testing::shown(inst("e.dll")) + ".\"")) << transcript();
}

// Three conditional rows meet absent targets and must leave no trace, not even a parent folder.
// The unconditional third row deletes a folder with nested content and puts a file in its place.
TEST_F(EngineTest, ConditionalRowsDoNothingWhereNothingIsAndAFileReplacesAFolder) {
  fs::create_directories(machine.host("inst/plugin/deep"));
  write_host_file(machine.host("inst/plugin/deep/x"), "x");
  write_module(machine.host("module"),
               {"1|M|F|absent.cfg|A|I||||||0", "2|A|F|nodir\\f.cfg|A|AI||||||0", "3|A|F|plugin|A|||||||0",
                "4|M|D|nodir2|A|I||||||0"},
               {{1, "1"}, {2, "2"}, {3, "plugin file"}});
  EXPECT_EQ(apply(), engine_ok);
  EXPECT_FALSE(fs::exists(machine.host("inst/absent.cfg")));
  EXPECT_FALSE(fs::exists(machine.host("inst/nodir")));
  EXPECT_FALSE(fs::exists(machine.host("inst/nodir2")));
  EXPECT_EQ(read_host_file(machine.host("inst/plugin")), "plugin file");
  EXPECT_TRUE(has(log(), "(2)COPIED ")) << "skipped rows count as processed";
}

// Applies the same module twice while other processes hold both targets: first without delayed
// writing, which stops at the first locked file, then with it, which queues both operations. The
// queue is then committed and carried out as at a restart.
TEST_F(EngineTest, ALockedTargetIsReplacedAtRestartWithDelayWriteAndRefusedWithout) {
  write_host_file(machine.host("inst/lib.dll"), "in use");
  write_host_file(machine.host("inst/del.dll"), "in use too");
  write_module(machine.host("module"), {"1|D|F|del.dll|A|||||||0", "2|M|F|lib.dll|R|||||||0"}, {{2, "replacement"}});
  winenv::testing::LockHolder lib(inst("lib.dll"));
  winenv::testing::LockHolder del(inst("del.dll"));
  ASSERT_TRUE(lib.holding());
  ASSERT_TRUE(del.holding());

  // The deletion comes first and is refused, so the run ends before the replacement of lib.dll is
  // tried.
  EXPECT_EQ(apply(0), engine_stopped);
  EXPECT_TRUE(has(transcript(), "\"Access denied for " + testing::shown(inst("del.dll")) + ".\"")) << transcript();
  EXPECT_FALSE(run.restart_needed());

  EXPECT_EQ(apply(1), engine_ok);
  EXPECT_TRUE(run.restart_needed());
  // The target is untouched until restart; the new content waits in the single file whose name
  // begins with TEM.
  EXPECT_EQ(read_host_file(machine.host("inst/lib.dll")), "in use");
  std::vector<std::string> temps;
  for (const auto& item : fs::directory_iterator(machine.host("inst"))) {
    if (item.path().filename().string().starts_with("TEM")) temps.push_back(item.path().filename().string());
  }
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(read_host_file(machine.host("inst/" + temps[0])), "replacement");
  // Until this call the operations are held by the run; now they become pending moves of the
  // system.
  run.finish_delayed_operations(queue_end::commit);

  std::vector<winenv::pending_move> moves;
  ASSERT_TRUE(winenv::read_pending_moves(moves));
  ASSERT_EQ(moves.size(), 2u);
  // The moves keep the order of the rows, and an empty target stands for a deletion.
  EXPECT_EQ(moves[0].source, inst("del.dll"));
  EXPECT_EQ(moves[0].target, "");
  EXPECT_EQ(moves[1].source, inst(temps[0]));
  EXPECT_EQ(moves[1].target, inst("lib.dll"));
  EXPECT_TRUE(moves[1].replace_existing);

  // The locks must end before the moves are applied, as no process holds the files at a restart.
  lib.end();
  del.end();
  std::vector<winenv::pending_outcome> outcomes;
  ASSERT_TRUE(winenv::apply_pending_moves(outcomes));  // what winpending apply does at boot
  EXPECT_EQ(read_host_file(machine.host("inst/lib.dll")), "replacement");
  // The attribute was set on the temporary copy and came along with the move.
  EXPECT_EQ(winenv::get_file_attributes(inst("lib.dll")), winenv::attribute_readonly);
  EXPECT_FALSE(fs::exists(machine.host("inst/del.dll")));
  EXPECT_FALSE(fs::exists(machine.host("inst/" + temps[0])));
}

// A discarded queue must leave neither a temporary copy in the installation nor a move registered
// with the system.
TEST_F(EngineTest, DiscardingTheQueueDeletesTheRestartCopies) {
  write_host_file(machine.host("inst/lib.dll"), "in use");
  write_module(machine.host("module"), {"1|M|F|lib.dll|R|||||||0"}, {{1, "replacement"}});
  winenv::testing::LockHolder lib(inst("lib.dll"));
  ASSERT_TRUE(lib.holding());
  EXPECT_EQ(apply(1), engine_ok);
  lib.end();
  run.finish_delayed_operations(queue_end::discard);
  // One entry is left, lib.dll itself, so the temporary copy is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(machine.host("inst")), fs::directory_iterator()), 1);
  std::vector<winenv::pending_move> moves;
  ASSERT_TRUE(winenv::read_pending_moves(moves));
  EXPECT_TRUE(moves.empty());
}

// The same missing data file is met in two phases. While uninstalling, the report stops the run at
// the first row; while restoring, it is logged and the second row is still applied.
TEST_F(EngineTest, MissingDataStopsOutsideTheRestorePhaseAndIsLoggedInIt) {
  write_module(machine.host("module"), {"1|A|F|a.txt|A|||||||0", "2|A|F|b.txt|A|||||||0"}, {{2, "b"}});
  // A folder under the data file's name does not count as an existing file, and copying from it
  // fails too.
  fs::create_directory(machine.host("module/PATCH_DIR/File0001"));  // a data file that is a folder
  EXPECT_EQ(apply(), engine_data_missing);
  EXPECT_FALSE(fs::exists(machine.host("inst/a.txt")));
  EXPECT_FALSE(fs::exists(machine.host("inst/b.txt")));
  const std::string source = machine.win("module") + "\\PATCH_DIR\\File0001";
  EXPECT_TRUE(has(transcript(), "\"" + testing::shown(source) + " is not found.\"")) << transcript();

  run.set_phase(phase_restoring);
  // The result is engine_ok although a.txt could not be created, because failures reported in this
  // phase do not stop the rows.
  EXPECT_EQ(apply(), engine_ok);
  EXPECT_FALSE(fs::exists(machine.host("inst/a.txt")));
  EXPECT_EQ(read_host_file(machine.host("inst/b.txt")), "b");
  const std::string text = log();
  EXPECT_TRUE(has(text, "ERROR: " + source + " Not present\r\n")) << text;
  // This line comes from the copy that is still tried after the missing source was reported.
  EXPECT_TRUE(has(text, ":CopyFile:ERROR CODE=")) << text;
  EXPECT_TRUE(has(text, "ERROR: " + inst("a.txt") + " Cannot be created\r\n")) << text;
}

TEST_F(EngineTest, PathsThatLeaveTheInstallationAreRefusedBeforeAnythingIsTouched) {
  fs::create_directories(machine.host("outside"));
  write_host_file(machine.host("outside/victim"), "mine");
  // Covers parent steps at the start and in the middle, forward slashes, a path from the root, a
  // full drive path and a path relative to a drive.
  const std::vector<std::string> escapes{"..\\outside\\victim", "sub\\..\\..\\outside\\victim", "../outside/victim",
                                         "\\outside\\victim",   "C:\\outside\\victim",          "c:victim"};
  for (const std::string& path : escapes) {
    // The first row is valid, so the absence of first.txt shows that all the paths are checked
    // before any row is applied.
    write_module(machine.host("module"),
                 {"1|A|F|first.txt|A|||||||0", "2|D|F|" + path + "|A|||||||0", "3|M|F|" + path + "|A|||||||0"},
                 {{1, "1"}, {3, "overwritten"}});
    EXPECT_EQ(apply(), engine_invalid_csv) << path;
    EXPECT_EQ(read_host_file(machine.host("outside/victim")), "mine") << path;
    EXPECT_FALSE(fs::exists(machine.host("inst/first.txt"))) << path;
    EXPECT_TRUE(has(transcript(), "\"File Path Invalid for " + testing::shown(path) + ".\"")) << path;
  }
  // Two dots are refused as a whole component only; inside a longer name they are ordinary
  // characters.
  write_module(machine.host("module"), {"1|A|F|a..b\\..c|A|||||||0"}, {{1, "dots in names are fine"}});
  EXPECT_EQ(apply(), engine_ok);
}

// These paths do not leave the installation but resolve to the folder itself, where a file row
// could delete the whole tree to make room for a file.
TEST_F(EngineTest, PathsThatNameTheInstallationItselfAreRefusedInEveryPhase) {
  write_host_file(machine.host("inst/keep.txt"), "the installation");
  struct row {
    std::string path;
    const char* operation;
  };
  // Includes the empty path, steps that cancel out, such as "x\..", and a name made of dots alone.
  const row rows[] = {{"", "A|F"},        {".", "A|F"},   {".\\", "M|F"}, {"x\\..", "A|F"},
                      {"x\\..\\", "D|D"}, {"./.", "D|F"}, {"...", "A|F"}, {".", "A|D"}};
  // Restoring passes over other failures, so this phase shows that a bad path still rejects the
  // file.
  for (const engine_phase phase : {phase_uninstalling, phase_restoring}) {
    for (const row& r : rows) {
      run.set_phase(phase);
      write_module(machine.host("module"),
                   {"1|A|F|first.txt|A|||||||0", "2|" + std::string(r.operation) + "|" + r.path + "|A|||||||0"},
                   {{1, "1"}, {2, "a file where the installation is"}});
      EXPECT_EQ(apply(), engine_invalid_csv) << r.path;
      EXPECT_EQ(read_host_file(machine.host("inst/keep.txt")), "the installation") << r.path;
      EXPECT_FALSE(fs::exists(machine.host("inst/first.txt"))) << r.path;
      // While restoring, the message goes to the log instead of the user, which the check after
      // the loops covers.
      if (phase == phase_uninstalling) {
        EXPECT_TRUE(has(transcript(), "\"File Path Invalid for " + testing::shown(r.path) + ".\"")) << r.path;
      }
    }
  }
  EXPECT_TRUE(has(log(), "ERROR:Path Not Valid: x\\..\\\r\n"));
}

// Goes through the early exits of apply() in turn: no module, no installation folder, the option
// that allows the folder to be absent, and a PATCH.CSV with an unknown column.
TEST_F(EngineTest, MissingMaterialOrInstallationIsReportedUnlessTheModuleMayBeAbsent) {
  EXPECT_EQ(apply(), engine_missing);
  EXPECT_TRUE(has(transcript(), testing::shown(machine.win("module") + "\\PATCH.CSV") + " is not found."))
      << transcript();
  write_module(machine.host("module"), {"1|A|F|a.txt|A|||||||0"}, {{1, "a"}});
  EXPECT_EQ(apply_patch(run, machine.win("module"), machine.win("nowhere"), ""), engine_missing);
  run.no_check_module_block = true;
  EXPECT_EQ(apply_patch(run, machine.win("module"), machine.win("nowhere"), ""), engine_ok);
  // An empty installation path is accepted as well while the option is on.
  EXPECT_EQ(apply_patch(run, machine.win("module"), "", ""), engine_ok);
  run.no_check_module_block = false;
  write_host_file(machine.host("module/PATCH.CSV"), "#ENTRY\t1\r\n#NUM\t#BOGUS\r\n");
  EXPECT_EQ(apply(), engine_invalid_csv);
  EXPECT_TRUE(has(transcript(), "\"PATCH.CSV is invalid.\"")) << transcript();
}

TEST_F(EngineTest, ProgressGoesToTheDialogWithThePhaseText) {
  write_module(machine.host("module"), {"1|A|F|a.txt|A|||||||0", "2|A|F|b.txt|A|||||||0"}, {{1, "a"}, {2, "b"}});
  const winenv::window_handle dialog =
      winenv::user_interface().create_dialog(testing::progress_dialog(), winenv::no_window, nullptr);
  run.progress_window = dialog;
  // Called before the rows are applied, so that the dialog has its phase text when the first
  // progress arrives.
  run.start_progress_phase();
  EXPECT_EQ(apply(), engine_ok);
  EXPECT_EQ(winenv::user_interface().text(dialog, 1013), "Now uninstalling... ");
  // The dialog keeps the target of the last row that was processed.
  EXPECT_EQ(winenv::user_interface().text(dialog, 1009), inst("b.txt"));
  // Detached before the window is destroyed, so that the run no longer holds its handle during
  // teardown.
  run.progress_window = winenv::no_window;
  winenv::user_interface().destroy_dialog(dialog);
}

}  // namespace
}  // namespace rvputil
