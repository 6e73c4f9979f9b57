/*
 * Exercises the uninstall driver and its bookkeeping end to end, against a sample installation on
 * a temporary machine with a scripted user interface. Each test changes the backup directory, the
 * environment or the file operations, runs unpatch_function through run_uninstall, and then judges
 * the files, version states, history, current version, dialog transcript and run log. The fixture
 * keeps one PatchRun for the length of a test, so a restart flag set by one uninstall is still
 * there for the next. The last two tests repeat an uninstall with a failure, or a kill in a child
 * process, at successive counted operations, and use start_again to play the next program start.
 */
#include "uninstall.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "child_role.h"
#include "faulty_file_operations.h"
#include "history.h"
#include "installation_fixture.h"
#include "lock_holder.h"
#include "path_join.h"
#include "registry_locations.h"
#include "run_log.h"
#include "rvputil_fixture.h"
#include "sample_installation.h"
#include "scoped_environment.h"
#include "temp_machine.h"
#include "uninstall_record.h"
#include "version_key.h"
#include "winenv/pending_moves.h"
#include "winenv/profile.h"
#include "winenv/scripted_user_interface.h"
#include "work_folders.h"

namespace rvputil {
namespace {

namespace fs = std::filesystem;
using testing::shown;
using winenv::testing::read_host_file;
using winenv::testing::write_host_file;

// What the program does for an uninstall: read UNPATCH.INI and the version
// list, open the progress dialog, run the driver within the engine's run.
int run_uninstall(PatchRun& engine, const std::string& program_dir, int selected, std::string& last_uninstalled) {
  // program_dir has to end in a backslash: file names are appended to it here without a separator,
  // and record_uninstall appends the backup directory's name in the same way.
  Settings settings;
  EXPECT_TRUE(read_settings(program_dir + "UNPATCH.INI", settings));
  VersionList versions;
  read_version_list(program_dir + "UNPATCH.INI", versions.keys);
  // The two vectors run in parallel: the sanitized key at an index belongs to the key at the same
  // index, and `selected` is an index into both. With the sample's two versions, 0 is the oldest
  // and 1 the newest.
  versions.sanitized_keys.reserve(versions.keys.size());
  for (const std::string& key : versions.keys) versions.sanitized_keys.push_back(sanitize_version_key(key));
  const auto dialog = winenv::user_interface().create_dialog(testing::progress_dialog(), winenv::no_window,
                                                             [](winenv::window_handle, const winenv::dialog_event&) {});
  // The constructor writes the dialog handle and the DelayWrite setting into the engine, so the
  // dialog must exist and the settings must be read before this line. A test that changes
  // DelayWrite in UNPATCH.INI therefore sees it take effect at its next uninstall, even with the
  // same engine.
  UninstallRun run(engine, settings, program_dir, dialog);
  // Passed in and read back after the driver returns, because the UninstallRun is new for each
  // call while the caller's value has to last across several.
  run.last_uninstalled = last_uninstalled;
  const int result = unpatch_function(run, versions, selected);
  last_uninstalled = run.last_uninstalled;
  // The engine still holds this handle afterwards. The next UninstallRun replaces it, so the
  // engine must not be used for progress in between.
  winenv::user_interface().destroy_dialog(dialog);
  return result;
}

// Uninstalls the newest version of the installation in UNINSTALL_PROGRAM_DIR,
// killed at the counted file operation or bookkeeping step given
// ("<call> before|after"; call 0 runs to the end and exits 0).
WINENV_CHILD_ROLE(killed_uninstall) {
  // The child has its own scripted user interface, writing to /dev/null, which keeps its dialog
  // output out of the parent test's output.
  std::FILE* quiet = std::fopen("/dev/null", "w");
  winenv::set_user_interface(std::make_unique<winenv::ScriptedUserInterface>("", quiet));
  const auto fault = argument.ends_with("before") ? testing::FaultyFileOperations::fault::kill_before
                                                  : testing::FaultyFileOperations::fault::kill_after;
  // std::stoi stops at the blank, so "12 before" gives call 12 and the suffix picks the kind of
  // kill. A suffix other than "before" means killing after the call.
  testing::FaultyFileOperations faulty(std::stoi(argument), fault);
  // The engine refers to `faulty`, so it is declared after it and destroyed first. Everything the
  // uninstall does through the engine's file operations, checkpoints included, is counted there.
  PatchRun engine(faulty);
  std::string last_uninstalled;
  // The parent tells three endings apart by the exit status: 0 for an uninstall that completed, 1
  // for one that returned another result, and the status of a killed process.
  return run_uninstall(engine, std::getenv("UNINSTALL_PROGRAM_DIR"), 1, last_uninstalled) == result_ok ? 0 : 1;
}

// The sample installation at version 0102, uninstalled as the program does.
class UninstallTest : public testing::SampleInstallationTest {
 protected:
  // Lets go of the locked file before the fixture's members and the temporary machine are
  // destroyed.
  void TearDown() override { holder.reset(); }

  // Uses the fixture's engine, so calls within one test share its restart flag, as successive
  // uninstalls in one running program do.
  int uninstall(int selected) { return run_uninstall(engine, program_dir, selected, last_uninstalled); }
  // The same through other file operations (a run of their own).
  int uninstall_through(FileOperations& files, int selected) {
    // A new engine for each call means no restart flag is carried over from an earlier call; only
    // last_uninstalled is shared with the fixture.
    PatchRun faulty_engine(files);
    return run_uninstall(faulty_engine, program_dir, selected, last_uninstalled);
  }

  std::string drive_c(const std::string& path) { return machine.root() + "/drive_c/" + path; }
  // Reads from the sample directory itself, not from the machine's copy, so the expected bytes
  // stay available after an uninstall has deleted the backup directory.
  std::string sample(const std::string& path) { return read_host_file(std::string(RVPUTIL_SAMPLE_DIR) + "/" + path); }

  // Everything under C:\Velmora: bytes, attributes, times.
  testing::tree_state installed_files() { return testing::snapshot(drive_c("Velmora")); }

  // A Windows path, as the profile functions take it. patch() and drive_c() give host paths to the
  // same machine for std::filesystem; the two kinds cannot be exchanged.
  std::string info_ini(const std::string& version) { return program_dir + version + "\\UNPATCHINFO.INI"; }
  void set_info(const std::string& version, const char* section, const char* key, const char* value) {
    // A null value removes the key, which is how the tests make an entry missing rather than
    // empty.
    ASSERT_TRUE(winenv::write_private_profile_string(section, key, value, info_ini(version)));
  }
  void use_library(const std::string& version, const std::string& library, const char* before = "UnpatchBefore",
                   const char* after = "UnpatchAfter") {
    // copy_file throws when the target exists, so a test that installs the same library twice for
    // one version has to remove the first copy in between.
    fs::copy_file(std::string(RVPUTIL_UNPATCH_LIBRARY_DIR) + "/" + library, patch(version + "/" + library));
    set_info(version, "!unpatch", "unpatchdll", library.c_str());
    set_info(version, "!unpatch", "unpatchbeforefunc", before);
    set_info(version, "!unpatch", "unpatchafterfunc", after);
  }

  // Component n of the newest version restoring files of C:\Velmora\<name>:
  // each file is installed with "now:<path>" and restored to
  // "restored:<path>"; a restored file marked missing has no data file.
  void add_component(int n, const std::string& name, const std::vector<std::string>& files,
                     const std::string& missing_data = "") {
    const std::string dir = patch(std::string(newest) + "/" + name);
    fs::create_directories(dir + "/PATCH_DIR");
    write_host_file(dir + "/PATCH.INI", "[!common]\r\nmodulenum=0\r\n");
    // The table is tab-separated: the entry count, the column names, then one row per file. The
    // count includes the file marked missing, so the table itself is consistent and the failure
    // comes only when that file is to be restored.
    std::string csv =
        "#ENTRY\t" + std::to_string(files.size()) +
        "\r\n#NUM\t#DIFF\t#TYPE\t#PATH\t#ATTR\t#OPTION\t#MODULE\t#NOBACKUP\t#VERSIONCHECK\t#UDATE\t#UTIME\t#SIZE\r\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Rows count from 1 and the data file carries the row's number: files[0] is row 1 with data
      // in File0001. The fixed "File000" prefix gives four digits only up to nine files.
      const std::string number = std::to_string(i + 1);
      // The four empty fields after the attribute are option, module, no-backup and version check;
      // the date must land in the tenth column.
      csv.append(number).append("\tM\tF\t").append(files[i]).append("\tA\t\t\t\t\t2007/06/01\t09:00:00\t1\r\n");
      if (files[i] != missing_data) {
        write_host_file(dir + "/PATCH_DIR/File000" + number, "restored:" + files[i]);
      }
      fs::create_directories(drive_c("Velmora/" + name));
      // The installed file is written even when its data file is left out, so the component has
      // something to back up before it fails.
      write_host_file(drive_c("Velmora/" + name + "/" + files[i]), "now:" + files[i]);
    }
    write_host_file(dir + "/PATCH.CSV", csv);
    const std::string section = "!component" + std::to_string(n);
    set_info(newest, section.c_str(), "componentdir", name.c_str());
    set_info(newest, section.c_str(), "installdir", ("C:\\Velmora\\" + name).c_str());
    // The number of components becomes n, so components have to be added in rising order without
    // gaps: the sample has component 1, and tests add 2, then 3. Adding 3 alone would leave the
    // version counting a component that has no section.
    set_info(newest, "!unpatch", "componentnum", std::to_string(n).c_str());
  }

  // The uninstall work folders in the machine's temporary-files folder.
  std::vector<std::string> work_folders() {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(machine.host("tmp")))
      if (item.is_directory()) found.push_back(item.path().filename().string());
    // Directory iteration has no defined order; sorting lets the tests compare whole lists with
    // ==.
    std::sort(found.begin(), found.end());
    return found;
  }
  void clear_work_folders() {
    // The loop runs over a finished list of names, so removing folders does not disturb a
    // directory iteration in progress.
    for (const std::string& folder : work_folders()) fs::remove_all(machine.host("tmp/" + folder));
  }
  // What the next start does before the main dialog shows.
  void start_again() {
    Settings settings;
    ASSERT_TRUE(read_settings(program_dir + "UNPATCH.INI", settings));
    // finish_interrupted_uninstalls may run only while no other run of the program is alive, so it
    // stands between enter_run and leave_run. Its result is not used; the tests look at the state
    // it leaves.
    ASSERT_TRUE(enter_run());
    remove_dead_work_folders();
    finish_interrupted_uninstalls(system_file_operations(), program_dir, settings);
    leave_run();
  }

  std::string current_version() {
    std::string version;
    EXPECT_EQ(read_current_version("AppServer:CurrentVersion", version), 0);
    return version;
  }
  std::vector<std::string> history() {
    std::vector<std::string> lines;
    EXPECT_TRUE(read_history("AppServer\\History", lines));
    return lines;
  }
  std::string today_line(const std::string& version) {
    // Has to equal the line write_records puts together from "-", the version and the day, such as
    // "-0102 2024/03/09".
    return history_line(version, winenv::get_local_time().value_or(winenv::local_time{}));
  }
  // The file stays locked until TearDown or until another path is held, so a second uninstall in
  // the same test still meets the lock.
  void hold(const std::string& path) {
    holder.emplace(path);
    ASSERT_TRUE(holder->holding());
  }

  // Nothing of the installation changed: files, states, history, version.
  void expect_untouched(const testing::tree_state& files) {
    // difference() gives an empty string for equal trees and otherwise a text that shows up in the
    // failure message. The snapshot has to be taken after the test's own changes to C:\Velmora, or
    // those would count as changes of the uninstall.
    EXPECT_EQ(testing::difference(files, installed_files()), "");
    EXPECT_EQ(state("AP:0102_20070601_090000"), "PATCHED");
    EXPECT_EQ(state(oldest), "PATCHED");
    // The sample's history has three lines, for 0100, 0101 and 0102. An uninstall that got as far
    // as its records would have added a fourth.
    EXPECT_EQ(history().size(), 3u);
    EXPECT_EQ(current_version(), "0102");
    EXPECT_TRUE(fs::exists(patch(newest)));
    EXPECT_TRUE(fs::exists(patch(oldest)));
  }

  PatchRun engine;  // the program's, with the system's file operations
  std::string last_uninstalled;
  std::optional<winenv::testing::LockHolder> holder;
  winenv::testing::ScopedEnvironment environment;
};

TEST_F(UninstallTest, TheNewestVersionIsUninstalledItsFilesRestoredAndRecorded) {
  environment.set("WINDOWRESPONSE", "YES");  // the library's calls on a worker thread
  use_library(newest, "apundo.dll");
  ASSERT_EQ(uninstall(1), result_ok);

  EXPECT_EQ(read_host_file(drive_c("Velmora/AppServer/conf/server.cfg")),
            sample(std::string(newest) + "/comp1/PATCH_DIR/File0001"));
  EXPECT_EQ(read_host_file(drive_c("Velmora/AppServer/bin/fastpath.dll")), "fast 1.1");
  // A file can also be restored by being removed: tuning.cfg has to be gone, while the files
  // around it get their earlier contents back.
  EXPECT_FALSE(fs::exists(drive_c("Velmora/AppServer/conf/tuning.cfg")));
  EXPECT_EQ(read_host_file(drive_c("Velmora/Docs/manual/index.txt")),
            sample(std::string(newest) + "/comp1/PATCH_DIR/File0004"));

  EXPECT_FALSE(fs::exists(patch(newest)));
  EXPECT_EQ(state("AP:0102_20070601_090000"), "UNPATCHED");
  EXPECT_EQ(state(oldest), "PATCHED");
  EXPECT_EQ(current_version(), "0101");
  EXPECT_EQ(history(),
            (std::vector<std::string>{"+0100 2007/04/01", "+0101 2007/05/24", "+0102 2007/06/01", today_line("0102")}));
  EXPECT_EQ(last_uninstalled, "0102");
  std::vector<std::string> keys;
  // The list had two versions. The one now marked UNPATCHED is no longer read from UNPATCH.INI,
  // although its entry still exists.
  EXPECT_EQ(read_version_list(program_dir + "UNPATCH.INI", keys), 1);

  const std::string text = transcript();
  EXPECT_NE(text.find("136: 1014 label \"Now uninstalling version 0102.\""), std::string::npos) << text;
  EXPECT_NE(text.find("136: 1010 progress 1 of 0..1\nmessage \"Completed\" ok \"The version 0102 was uninstalled.\""),
            std::string::npos);
  const std::string run_log = log();
  const auto before = run_log.find("=== Before start ===");
  const auto library_line = run_log.find("apundo: before removing 0102 (back to 0101) in C:\\Velmora\\AppServer");
  const auto applying = run_log.find("==Applying path for component:");
  const auto after = run_log.find("apundo: after removing 0102, status 0\r\n");
  // The comparisons prove the order before call, component restore, after call. A text that is not
  // found gives npos, the largest value, so a missing earlier text breaks the chain by itself;
  // only a missing last one would pass, which is why `after` is also compared with npos.
  EXPECT_LT(before, library_line);
  EXPECT_LT(library_line, applying);
  EXPECT_LT(applying, after);
  EXPECT_NE(after, std::string::npos) << run_log;
  EXPECT_NE(run_log.find("\r\nProduct successfully unpatched to version -AP_0102\r\n"), std::string::npos);
  EXPECT_EQ(run_log.find("Rolling back"), std::string::npos);
}

TEST_F(UninstallTest, SelectingTheOldestUninstallsEveryVersionNewestFirst) {
  ASSERT_EQ(uninstall(0), result_ok);
  // Both versions keep a copy of server.cfg. The oldest is restored last, so its copy is the one
  // that must remain; the opposite order would leave the newest version's copy.
  EXPECT_EQ(read_host_file(drive_c("Velmora/AppServer/conf/server.cfg")),
            sample(std::string(oldest) + "/comp1/PATCH_DIR/File0001"));
  EXPECT_EQ(read_host_file(drive_c("Velmora/AppServer/bin/classic.dll")), "classic 1.0");
  EXPECT_FALSE(fs::exists(drive_c("Velmora/AppServer/bin/fastpath.dll")));
  EXPECT_EQ(state("AP:0102_20070601_090000"), "UNPATCHED");
  EXPECT_EQ(state(oldest), "UNPATCHED");
  EXPECT_FALSE(fs::exists(patch(oldest)));
  EXPECT_EQ(current_version(), "0100");
  const auto lines = history();
  // Three lines from the sample plus one for each version removed. Index 3 is the first line added
  // and names 0102, which shows that the newest went first.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], today_line("0102"));
  EXPECT_EQ(lines[4], today_line("0101"));
  EXPECT_EQ(last_uninstalled, "0101");
  const std::string run_log = log();
  // The log names the version being returned to, not the one removed: removing 0102 logs 0101, and
  // removing 0101 logs 0100.
  EXPECT_LT(run_log.find("Unpatching to version 0101"), run_log.find("Unpatching to version 0100"));
  EXPECT_NE(transcript().find("\"The version 0101 was uninstalled.\""), std::string::npos);
}

TEST_F(UninstallTest, AVersionOutOfSequenceStopsBeforeAnythingChanges) {
  const auto files = installed_files();
  struct row {
    const char* newest_patch_version;
    const char* oldest_patch_version;
    const char* named;  // the previousversion of the first record out of sequence
  };
  // The chain starts at the current version 0102. In the first row the newest record claims 0103,
  // so its own previousversion 0101 is named. In the second the newest fits and leads to 0101, but
  // the older record claims 0100, so that record's previousversion 0100 is named. The newest must
  // stay applied there too: the whole chain is checked before the first removal.
  const row rows[] = {{"0103", "0101", "0101"}, {"0102", "0100", "0100"}};
  for (const row& r : rows) {
    // Both patchversions are written in each pass, so the second row also puts right what the
    // first one changed in the newest record.
    set_info(newest, "!unpatch", "patchversion", r.newest_patch_version);
    set_info(oldest, "!unpatch", "patchversion", r.oldest_patch_version);
    EXPECT_EQ(uninstall(0), result_failed);
    EXPECT_NE(transcript().find(shown("Version " + std::string(r.named) + " in not in sequence.")), std::string::npos)
        << r.named;
    expect_untouched(files);
  }
}

TEST_F(UninstallTest, MissingOrOddVersionFilesStopTheUninstallWithTheirMessage) {
  const auto files = installed_files();
  const std::string version = program_dir + newest + "\\";
  struct row {
    const char* what;
    std::function<void()> spoil;
    int result;
    std::string message;
  };
  // Each entry spoils one thing and names the result and the exact message. The functions run only
  // when the loop below calls them, so building the table leaves the installation alone.
  const row rows[] = {
      {"PRODUCT.INI missing", [&] { fs::remove(patch(std::string(newest) + "/PRODUCT.INI")); }, result_missing,
       version + "PRODUCT.INI is not found."},
      {"no previousversion", [&] { set_info(newest, "!unpatch", "previousversion", nullptr); }, result_invalid,
       "(previousversion)" + version + "UNPATCHINFO.INI is not valid."},
      {"patchversion too long", [&] { set_info(newest, "!unpatch", "patchversion", std::string(24, '9').c_str()); },
       result_invalid, "(patchversion)" + version + "UNPATCHINFO.INI is not valid."},
      {"library file missing", [&] { set_info(newest, "!unpatch", "unpatchdll", "none.dll"); }, result_missing,
       version + "none.dll is not found."},
      {"library without functions", [&] { use_library(newest, "apundo.dll", "", ""); }, result_invalid,
       "(unpatchdll)" + version + "UNPATCHINFO.INI is not valid."},
      {"library that does not load",
       [&] {
         // An invented file cannot come from use_library, which copies from the library directory,
         // so the keys are set by hand. An after function is named because a library without
         // function names is already refused as invalid and would not be loaded.
         write_host_file(patch(std::string(newest) + "/broken.dll"), "MZ not a library");
         set_info(newest, "!unpatch", "unpatchdll", "broken.dll");
         set_info(newest, "!unpatch", "unpatchafterfunc", "UnpatchAfter");
       },
       result_failed, "Error Loading " + version + "broken.dll."},
      {"missing entry point", [&] { use_library(newest, "apundo.dll", "UnpatchBefore", "AfterAll"); }, result_failed,
       "Error acquisition of AfterAll failed."},
      {"componentnum missing", [&] { set_info(newest, "!unpatch", "componentnum", nullptr); }, result_invalid,
       "(componentnum)" + version + "UNPATCHINFO.INI is not valid."},
      {"component without directory", [&] { set_info(newest, "!component1", "componentdir", ""); }, result_invalid,
       "(COMPDIR)" + version + "UNPATCHINFO.INI is not valid."},
      {"component without installdir", [&] { set_info(newest, "!component1", "installdir", nullptr); }, result_invalid,
       "(InstDir)" + version + "UNPATCHINFO.INI is not valid."},
      {"backup directory missing", [&] { set_info(newest, "!component1", "componentdir", "comp9"); }, result_missing,
       version + "comp9 is not found."},
      {"installation directory missing", [&] { set_info(newest, "!component1", "installdir", "C:\\Gone"); },
       result_missing, "C:\\Gone is not found."},
  };
  // Read before the first row is spoiled. Both files are written back after each row, so every row
  // starts from a whole version with a single fault.
  const std::string pristine = read_host_file(patch(std::string(newest) + "/UNPATCHINFO.INI"));
  const std::string product_ini = read_host_file(patch(std::string(newest) + "/PRODUCT.INI"));
  for (const row& r : rows) {
    r.spoil();
    EXPECT_EQ(uninstall(1), r.result) << r.what;
    // The transcript and the log keep growing over the rows. Searching the whole text still proves
    // each row's message, because no two rows share one.
    EXPECT_NE(transcript().find(shown(r.message)), std::string::npos) << r.what << "\n" << transcript();
    EXPECT_NE(log().find(r.message + "\r\n"), std::string::npos) << r.what;
    expect_untouched(files);
    write_host_file(patch(std::string(newest) + "/UNPATCHINFO.INI"), pristine);
    write_host_file(patch(std::string(newest) + "/PRODUCT.INI"), product_ini);
    // remove() only returns false when the file is not there, so both names can be tried after
    // each row. Without it the second row using apundo.dll would throw in use_library.
    for (const char* library : {"apundo.dll", "broken.dll"}) fs::remove(patch(std::string(newest) + "/" + library));
  }
}

TEST_F(UninstallTest, ABeforeFunctionThatFailsShowsTheProductsTextOrString5AndChangesNothing) {
  // Section and keys in other case and spacing; an empty text and a
  // zero-padded code count as no text.
  write_host_file(patch(std::string(newest) + "/PRODUCT.INI"),
                  "[!DLLCODE]\r\n 3 = The application server is still running.\r\n4=\r\n05=Padded\r\n");
  const auto files = installed_files();
  use_library(newest, "apfail.dll");
  struct row {
    const char* code;
    std::string message;
  };
  // Only code 3 finds a text of the product. Code 4 has an empty one, the key "05" does not count
  // for code 5, and -1 has no key, so these three get the general message with the number in it.
  const row rows[] = {
      {"3", "The application server is still running."},
      {"4", "The preprocessing for uninstallation abended(code=4)."},
      {"5", "The preprocessing for uninstallation abended(code=5)."},
      {"-1", "The preprocessing for uninstallation abended(code=-1)."},
  };
  for (const row& r : rows) {
    environment.set("APFAIL_BEFORE", r.code);
    EXPECT_EQ(uninstall(1), result_before_failed) << r.code;
    EXPECT_NE(transcript().find("message \"Error\" error ok \"" + shown(r.message) + "\""), std::string::npos)
        << transcript();
    const std::string run_log = log();
    EXPECT_NE(run_log.find("result= " + std::string(r.code) + "\r\n\r\n" + r.message + "\r\n"), std::string::npos)
        << run_log;
    // The after function is called even though the before function failed; status 1 tells it that
    // nothing was restored. The next check confirms that no component was begun.
    EXPECT_NE(run_log.find("apfail: after removing 0102, status 1, returns 0"), std::string::npos);
    EXPECT_EQ(run_log.find("==Applying path"), std::string::npos);
    expect_untouched(files);
  }
  // With DelayWrite off the failed version is also named.
  ASSERT_TRUE(winenv::write_private_profile_string("!Unpatch", "Delaywrite", "NO", program_dir + "UNPATCH.INI"));
  // APFAIL_BEFORE still holds "-1" from the last row, so the same failure happens again, now with
  // the changed setting.
  EXPECT_EQ(uninstall(1), result_before_failed);
  EXPECT_NE(transcript().find("\"An error during uninstallation of version AP_0102.\""), std::string::npos);
}

TEST_F(UninstallTest, AnAfterFunctionThatFailsOrCrashesRollsBackEveryComponent) {
  // Added before the snapshot, so that the second component's files belong to the state the
  // roll-back has to reach.
  add_component(2, "Extra", {"a.txt", "b.txt"});
  const auto files = installed_files();
  struct row {
    const char* library;
    const char* code;
    std::string message;
  };
  // A function that returns an error and one that crashes end alike: the code of a returned error
  // is shown as it is, and a crash is shown as -3. By then each component has been restored, so
  // both have to be rolled back.
  const row rows[] = {
      {"apfail.dll", "5", "The postprocessing for uninstallation abended(code=5)."},
      {"apcrash.dll", "", "The postprocessing for uninstallation abended(code=-3)."},
  };
  for (const row& r : rows) {
    environment.set("APFAIL_AFTER", r.code);
    environment.set("APBAD_IN", "after");
    use_library(newest, r.library);
    EXPECT_EQ(uninstall(1), result_after_failed) << r.library;
    EXPECT_NE(transcript().find(shown(r.message)), std::string::npos) << r.library;
    const std::string run_log = log();
    EXPECT_NE(run_log.find("Rolling back  Component(comp1)   InstallationDir = C:\\Velmora\\AppServer"),
              std::string::npos);
    EXPECT_NE(run_log.find("Rolling back  Component(Extra)   InstallationDir = C:\\Velmora\\Extra"), std::string::npos);
    expect_untouched(files);
    fs::remove(patch(std::string(newest) + "/" + r.library));
  }
}

TEST_F(UninstallTest, AComponentFailingInTheMiddleLeavesTheEarlierOnesRolledBackAndTheLaterUntouched) {
  // With DelayWrite off, the failure also brings up the box naming the version, which is checked
  // near the end of this test.
  ASSERT_TRUE(winenv::write_private_profile_string("!Unpatch", "Delaywrite", "NO", program_dir + "UNPATCH.INI"));
  add_component(2, "Middle", {"a.txt", "b.txt"}, "b.txt");  // a.txt changes, then b.txt has no data
  add_component(3, "Last", {"c.txt"});
  use_library(newest, "apundo.dll");
  const auto files = installed_files();
  EXPECT_EQ(uninstall(1), result_failed);
  EXPECT_EQ(testing::difference(files, installed_files()), "");  // byte for byte
  const std::string run_log = log();
  // The three components end differently. comp1 was complete and is rolled back by the driver;
  // Middle stopped halfway and undid its own change, so no roll-back line may name it; Last was
  // never reached, so its directory is not in the log.
  EXPECT_NE(run_log.find("Rolling back  Component(comp1)"), std::string::npos) << run_log;
  EXPECT_EQ(run_log.find("Rolling back  Component(Middle)"), std::string::npos);  // undone by its own restore
  EXPECT_EQ(run_log.find("Component:PathDirectory = " + program_dir + newest + "\\Last"), std::string::npos);
  // The status tells the library how far the uninstall came: 0 after a full restore, 1 when the
  // before function failed, and 2 here, where a component failed.
  EXPECT_NE(run_log.find("apundo: after removing 0102, status 2\r\n"), std::string::npos);
  EXPECT_NE(transcript().find("\"An error during uninstallation of version AP_0102.\""), std::string::npos);
  expect_untouched(files);
}

TEST_F(UninstallTest, ALibraryThatHangsIsStoppedAndNothingIsRestored) {
  // A limit of one second keeps the test short. The hanging call is reported as code -4 and
  // otherwise ends like a before function that failed, with no component touched.
  environment.set("RVPUTIL_UNPATCH_TIMEOUT", "1");
  use_library(newest, "aphang.dll");
  const auto files = installed_files();
  EXPECT_EQ(uninstall(1), result_before_failed);
  EXPECT_NE(transcript().find(shown("The preprocessing for uninstallation abended(code=-4).")), std::string::npos);
  EXPECT_NE(log().find("aphang.dll did not answer within 1 seconds (Before); it was stopped"), std::string::npos);
  expect_untouched(files);
}

TEST_F(UninstallTest, ALockedFileIsReplacedAtRestartAndOlderVersionsWait) {
  hold(drive_c("Velmora/AppServer/conf/server.cfg"));
  // Both versions are asked for, but only 0102 goes: its locked file waits for the restart, and
  // restoring 0101 on top of that would work on a file not yet replaced. Version 0102 itself
  // counts as uninstalled, with its state, history line and current version written.
  EXPECT_EQ(uninstall(0), result_restart_needed);
  EXPECT_NE(transcript().find("message \"Completed\" ok \"Uninstalled successfully.\\r\\nNow you need to reboot "
                              "system.\""),
            std::string::npos)
      << transcript();
  EXPECT_EQ(state("AP:0102_20070601_090000"), "UNPATCHED");
  EXPECT_EQ(state(oldest), "PATCHED");
  EXPECT_EQ(current_version(), "0101");
  EXPECT_EQ(history().size(), 4u);
  std::vector<winenv::pending_move> moves;
  ASSERT_TRUE(winenv::read_pending_moves(moves));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].target, "C:\\Velmora\\AppServer\\conf\\server.cfg");
  // Only the locked file waits; the version's other files are restored at once.
  EXPECT_EQ(read_host_file(drive_c("Velmora/AppServer/bin/fastpath.dll")), "fast 1.1");

  // The flag stays for the run: the next uninstall stops after one version again.
  EXPECT_EQ(uninstall(0), result_restart_needed);
  EXPECT_EQ(state(oldest), "UNPATCHED");
}

TEST_F(UninstallTest, RestartTimeReplacementsOfARolledBackComponentAreCancelled) {
  add_component(2, "Extra", {"a.txt"});
  use_library(newest, "apfail.dll");
  environment.set("APFAIL_AFTER", "9");
  hold(drive_c("Velmora/AppServer/conf/server.cfg"));
  // Taken with the lock already held and before the uninstall, so a temporary copy placed beside
  // server.cfg for the restart would show as a difference.
  const auto files = installed_files();
  EXPECT_EQ(uninstall(1), result_after_failed);
  std::vector<winenv::pending_move> moves;
  ASSERT_TRUE(winenv::read_pending_moves(moves));
  // The message after << is evaluated only when the check fails, that is when the list has an
  // element, so front() is not called on an empty vector.
  EXPECT_TRUE(moves.empty()) << moves.front().source;
  // No temporary copy left beside the locked file either.
  EXPECT_EQ(testing::difference(files, installed_files()), "");
  EXPECT_NE(log().find("Restart-time replacement of C:\\Velmora\\AppServer\\conf\\server.cfg cancelled"),
            std::string::npos);
  expect_untouched(files);
}

TEST_F(UninstallTest, TheProgressBarCountsTheBackupRowsWhileBackingUp) {
  ASSERT_EQ(uninstall(1), result_ok);
  const std::string text = transcript();
  const auto backing_up = text.find("136: 1013 label \"Backing up\"\n");
  ASSERT_NE(backing_up, std::string::npos) << text;
  // The backup of comp1 has four rows (three of the main module, one of docs).
  const auto saved = text.find("136: 1009 label", backing_up);
  ASSERT_NE(saved, std::string::npos) << text;
  EXPECT_NE(text.substr(backing_up, saved - backing_up).find("136: 1010 progress 0 of 0..4\n"), std::string::npos)
      << text.substr(backing_up, saved - backing_up);
}

TEST_F(UninstallTest, ADamagedPatchCsvIsReportedWithBox26WithAndWithoutDelayWrite) {
  // The table is damaged in its column names: #BOGUS is not a known column, so reading it fails
  // before any row is worked on.
  write_host_file(patch(std::string(newest) + "/comp1/PATCH.CSV"), "#ENTRY\t1\r\n#NUM\t#BOGUS\r\n1\tx\r\n");
  const auto files = installed_files();
  const std::string message = "An error during uninstallation of version AP_0102.";
  int boxes = 0;
  for (const char* delay_write : {"YES", "NO"}) {
    ASSERT_TRUE(
        winenv::write_private_profile_string("!Unpatch", "Delaywrite", delay_write, program_dir + "UNPATCH.INI"));
    // The same box is expected in both passes, so only the text added by this pass is searched.
    // Otherwise the first pass's box would satisfy the second.
    const std::size_t before = transcript().size();
    EXPECT_EQ(uninstall(1), result_failed) << delay_write;
    EXPECT_NE(transcript().substr(before).find("message \"Error\" error ok \"" + message + "\""), std::string::npos)
        << delay_write << "\n"
        << transcript().substr(before);
    ++boxes;
    const std::string run_log = log();
    int lines = 0;
    for (auto at = run_log.find(message + "\r\n"); at != std::string::npos; at = run_log.find(message + "\r\n", at + 1))
      ++lines;
    // The log keeps both passes, so the message must be there once after the first and twice after
    // the second. A failure reported twice in one uninstall would already give 2 against 1.
    EXPECT_EQ(lines, boxes) << delay_write;
    expect_untouched(files);
  }
}

TEST_F(UninstallTest, ARowNamingTheInstallationItselfIsRefusedBeforeAnythingIsTouched) {
  const std::string csv_path = patch(std::string(newest) + "/comp1/PATCH.CSV");
  const std::string csv = read_host_file(csv_path);
  // Gives the extra row its data file, so the refusal can only come from the path and not from
  // missing data.
  write_host_file(patch(std::string(newest) + "/comp1/PATCH_DIR/File0005"), "a file where the installation is");
  const auto files = installed_files();
  // Paths that lead back to the installation directory itself: "x\..", for example, goes into x
  // and out again. Restoring such a row would put a file in place of the whole installation.
  for (const std::string path : {"", ".", ".\\", "x\\.."}) {
    // Built from the original table each time, so the table has one extra row per pass and the
    // rows do not add up.
    write_host_file(csv_path, csv + "5\tA\tF\t" + path + "\tA\t\t\t\t\t2007/06/01\t09:00:00\t1\r\n");
    const std::size_t before = transcript().size();
    EXPECT_EQ(uninstall(1), result_invalid) << path;
    EXPECT_NE(transcript().substr(before).find("\"File Path Invalid for " + shown(path) + ".\""), std::string::npos)
        << path << "\n"
        << transcript().substr(before);
    expect_untouched(files);
    EXPECT_EQ(work_folders(), std::vector<std::string>()) << path;
  }
}

TEST_F(UninstallTest, ARollBackThatCannotPutEverythingBackKeepsItsWorkFolderAndSaysWhere) {
  ASSERT_TRUE(winenv::write_private_profile_string("!Unpatch", "Delaywrite", "NO", program_dir + "UNPATCH.INI"));
  // Each pass needs the same start, because the failure before it may have left files half
  // restored and a work folder behind.
  const auto prepare = [&] {
    reinstall_product();
    fs::remove_all(patch(std::string(newest) + "/Middle"));
    add_component(2, "Middle", {"a.txt", "b.txt"}, "b.txt");  // a.txt changes, then b.txt has no data
    clear_work_folders();
  };
  prepare();
  // Without a call number it only counts. The number of operations in this run sets how many
  // passes the loop below makes.
  testing::FaultyFileOperations counting;
  // The uninstall fails even without an injected fault, because b.txt has no data. So every pass
  // has a roll-back to go through, and the later call numbers fall into the roll-back itself.
  ASSERT_EQ(uninstall_through(counting, 1), result_failed);
  EXPECT_EQ(work_folders(), std::vector<std::string>());  // everything back: nothing kept
  const std::string kept_in =
      "The uninstallation could not be undone completely. The files as they were before it "
      "are kept in ";
  // A failure at each file operation in turn: what the roll-back leaves
  // wrong, its work folder still has, and the user is told where.
  int kept = 0;
  for (int call = 1; call <= counting.calls(); ++call) {
    prepare();
    const auto before = installed_files();
    const std::size_t shown_before = transcript().size();
    testing::FaultyFileOperations faulty(call);
    EXPECT_NE(uninstall_through(faulty, 1), result_ok) << call;
    EXPECT_EQ(state("AP:0102_20070601_090000"), "PATCHED") << call;
    EXPECT_TRUE(fs::exists(patch(newest))) << call;
    std::vector<std::string> kept_folders;
    // The marker file RVPKEEP.TXT separates a folder kept on purpose from one whose deletion
    // merely failed. Only the first kind promises the user something.
    for (const std::string& folder : work_folders())
      if (fs::exists(machine.host("tmp/" + folder + "/RVPKEEP.TXT"))) kept_folders.push_back(folder);
    if (kept_folders.empty()) {
      // The rule under test: either all files are back as they were, or a work folder is kept and
      // named. A difference without a kept folder would be a silent loss.
      EXPECT_EQ(testing::difference(before, installed_files()), "") << "nothing kept after a failure at call " << call;
    } else {
      ++kept;
      ASSERT_EQ(kept_folders.size(), 1u) << call;
      const std::string folder = kept_folders[0];
      EXPECT_TRUE(fs::exists(machine.host("tmp/" + folder + "/comp1/PATCH.CSV"))) << call;
      const std::string shown = transcript().substr(shown_before);
      const auto box = shown.find("message \"Error\" error ok \"" + kept_in);
      ASSERT_NE(box, std::string::npos) << call << "\n" << shown;
      const std::string box_line = shown.substr(box, shown.find('\n', box) - box);
      // The transcript doubles backslashes, so the path's last separator appears as two. The box
      // has to end with the folder's name, a full stop and the closing quote.
      EXPECT_TRUE(box_line.ends_with("\\\\" + folder + ".\"")) << box_line;
      EXPECT_NE(log().find(kept_in), std::string::npos) << call;
    }
    // The next start leaves a kept folder alone and names it; a work
    // folder whose deletion failed goes.
    start_again();
    // Both lists are sorted, so they can be compared directly. Equality checks two things: the
    // kept folder survives the start, and an unmarked one is gone.
    EXPECT_EQ(work_folders(), kept_folders) << call;
    if (!kept_folders.empty()) {
      EXPECT_NE(log().find("Files an uninstall could not put back are kept in "), std::string::npos) << call;
    }
  }
  // Shows that at least one injected failure left something to keep; otherwise the checks in that
  // branch would never have run.
  EXPECT_GT(kept, 0);
}

// Everything an uninstall's end is judged by.
struct InstallationState {
  testing::tree_state files;  // C:\Velmora
  std::string newest_state, oldest_state;
  std::vector<std::string> history;
  std::string current_version;
  std::vector<std::string> program_dir;   // names in the program directory
  std::vector<std::string> work_folders;  // names in the temporary-files folder
  // Compares all members, so one added later takes part in the comparison without further changes.
  bool operator==(const InstallationState&) const = default;
};

// The installed files are not printed: if two descriptions read the same and the states still
// differ, the difference is in `files`.
std::string describe(const InstallationState& state) {
  std::string text = state.newest_state + " " + state.oldest_state + " " + state.current_version + "\nhistory:";
  for (const auto& line : state.history) text += " [" + line + "]";
  text += "\nprogram directory:";
  for (const auto& name : state.program_dir) text += " " + name;
  text += "\nwork folders:";
  for (const auto& name : state.work_folders) text += " " + name;
  return text + "\n";
}

TEST_F(UninstallTest, KilledAtAnyStepTheNextStartReachesTheEndOfAnUninterruptedRun) {
  const auto now = [&] {
    // The values must follow the order of the members. The fixture's state() needs `this->`
    // because the variable being initialised has the same name and hides it.
    InstallationState state{installed_files(),
                            this->state("AP:0102_20070601_090000"),
                            this->state(oldest),
                            history(),
                            current_version(),
                            {},
                            {}};
    // Includes a directory moved aside to "<key>.~uninstalled", so one left behind would make the
    // state differ from the reference.
    for (const auto& item : fs::directory_iterator(patch("")))
      state.program_dir.push_back(item.path().filename().string());
    std::sort(state.program_dir.begin(), state.program_dir.end());
    for (const std::string& name : work_folders()) state.work_folders.push_back(name);
    for (auto& [path, entry] : state.files) entry.last_write = 0;  // copies are as new as the run
    return state;
  };
  const auto without_times = [](testing::tree_state tree) {
    for (auto& [path, entry] : tree) entry.last_write = 0;
    return tree;
  };
  // Undoes a finished uninstall: the product, the newest version's backup directory, UNPATCH.INI
  // and the registry values all come from the sample again. The oldest version's directory is not
  // copied, because only the newest is uninstalled here.
  const auto prepare = [&] {
    reinstall_product();
    fs::remove_all(patch(newest));
    fs::copy(std::string(RVPUTIL_SAMPLE_DIR) + "/" + newest, patch(newest), fs::copy_options::recursive);
    write_host_file(patch("UNPATCH.INI"), sample("UNPATCH.INI"));
    import_registry(sample("registry.reg"));
    clear_work_folders();
  };
  ::setenv("UNINSTALL_PROGRAM_DIR", program_dir.c_str(), 1);
  prepare();
  const testing::tree_state backup = without_times(testing::snapshot(patch(newest)));
  // Call 0 is never reached by the counter, so this child runs to its end and provides the
  // reference state. It is checked below, since comparing with a wrong reference would prove
  // nothing.
  ASSERT_EQ(winenv::testing::run_role("killed_uninstall", "0 before"), 0);
  const InstallationState end = now();
  ASSERT_EQ(end.newest_state, "UNPATCHED");
  ASSERT_EQ(end.work_folders, std::vector<std::string>());

  int kills = 0;
  // Killed before each counted step in turn: between any two writes there
  // is one, so every state a kill can leave is met.
  for (int call = 1; call < 1000; ++call) {
    {
      prepare();
      // Killing before step n leaves exactly the steps 1 to n-1 done. For n = 1 nothing has
      // happened yet, and each later pass adds one step, so killing after a step needs no passes
      // of its own.
      const std::string step = std::to_string(call) + " before";
      const int status = winenv::testing::run_role("killed_uninstall", step);
      // Status 0 means the uninstall had fewer steps than `call` and was not killed, so every step
      // has had its turn. Asking for more than 20 kills guards against a run whose steps are
      // hardly counted.
      if (status == 0) {
        EXPECT_EQ(now(), end) << step << "\n" << describe(now()) << "expected:\n" << describe(end);
        ASSERT_GT(kills, 20);
        return;
      }
      // 128 plus the signal number, 137 for SIGKILL (9). Any other status is the uninstall failing
      // by itself.
      ASSERT_EQ(status, 128 + SIGKILL) << step;
      ++kills;
      start_again();
      // Once the directory is moved, start_again writes UNPATCHED, so PATCHED here means the kill
      // came before the rename. The comparison with `backup` also proves that a note UNINSTALL.RVP
      // written by the killed run, even partly, was deleted.
      if (state("AP:0102_20070601_090000") == "PATCHED") {
        // Stopped before the point of no return: still applied, with its
        // backup whole; uninstalling it again ends as if never stopped.
        EXPECT_EQ(testing::difference(backup, without_times(testing::snapshot(patch(newest)))), "") << step;
        EXPECT_EQ(current_version(), "0102") << step;
        EXPECT_EQ(history().size(), 3u) << step;
        EXPECT_EQ(uninstall(1), result_ok) << step;
      }
      // Both ways meet here: after a kill past the rename the next start alone has to reach the
      // end state, and after an earlier one the start followed by a new uninstall.
      EXPECT_EQ(now(), end) << step << "\n" << describe(now()) << "expected:\n" << describe(end);
    }
  }
  // The limit of 1000 only keeps the loop finite; reaching it means that no child ever finished
  // unharmed.
  FAIL() << "the uninstall never ran to its end";
}

}  // namespace
}  // namespace rvputil
