// The program's flows as a user walks them, through the scripted user
// interface: the actions go in, the transcript of what was shown comes out.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "history.h"
#include "rvputil.h"
#include "rvputil_fixture.h"
#include "scoped_environment.h"
#include "winenv/file.h"
#include "winenv/lock.h"

namespace rvputil {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using winenv::testing::read_host_file;
using winenv::testing::write_host_file;

// Runs the whole program against a sample installation on a simulated machine. A test arranges
// files or registry, passes a script of user actions to run(), and checks the transcript, the log,
// UNPATCH.INI and the files on disk.
class FlowTest : public testing::RvputilTest {
 protected:
  void SetUp() override {
    program_dir = install_sample();
    original_ini = read_host_file(machine.host("patch/UNPATCH.INI"));
  }

  // Runs the program with these actions; returns the transcript of the run.
  std::string run(const std::string& actions) {
    // The transcript grows over the whole test, so its length is taken first and only this run's
    // part is returned. program_dir ends in a separator; the name added after it is what the
    // program strips to find its directory. Each run here must exit with 0, which means the log
    // could be created.
    set_actions(actions);
    const std::size_t before = transcript().size();
    EXPECT_EQ(run_rvputil(program_dir + "rvputil"), 0);
    return transcript().substr(before);
  }

  // The sample's UNPATCH.INI with one text replaced.
  void change_ini(const std::string& text, const std::string& replacement) {
    // Replaces the first occurrence only. The text has to match byte for byte, including the \r\n
    // line ends. A failed ASSERT leaves this helper but not the calling test, which goes on with
    // the file unchanged.
    std::string ini = read_host_file(machine.host("patch/UNPATCH.INI"));
    const auto at = ini.find(text);
    ASSERT_NE(at, std::string::npos) << text;
    ini.replace(at, text.size(), replacement);
    write_host_file(machine.host("patch/UNPATCH.INI"), ini);
  }

  // Replaces the applied versions by n of them, "V<i>_2007010<i>_120000",
  // each with a backup directory whose disksize is i.
  void install_versions(int n) {
    // Cuts the original file from the first "AP0100_" to its end and puts the new entries there,
    // so it expects UNPATCH.INI to be as installed. The sample's own backup folders stay on disk
    // without an entry.
    std::string entries;
    for (int i = 1; i <= n; ++i) {
      const std::string key = version(i);
      entries += key + "=PATCHED\r\n";
      write_host_file(machine.host("patch/" + key + "/UNPATCHINFO.INI"),
                      "[!unpatch]\r\ndisksize=" + std::to_string(i) + "\r\n");
    }
    change_ini(original_ini.substr(original_ini.find("AP0100_")), entries);
  }
  // version(3) is "V3_20070103_120000", which the dialogs list as "V3". The number stands in for
  // the last digit of the day, so it should stay between 1 and 9.
  static std::string version(int i) { return "V" + std::to_string(i) + "_2007010" + std::to_string(i) + "_120000"; }

  // The product as the sample's newest version left it, on drive C:.
  void install_product() {
    // Needed by tests that carry an uninstall through, since that puts files back into the
    // product; the others do without it.
    std::filesystem::copy(RVPUTIL_SAMPLE_DRIVE_C, machine.root() + "/drive_c",
                          std::filesystem::copy_options::recursive);
  }
  std::string product_file(const std::string& name) { return machine.root() + "/drive_c/Velmora/" + name; }
  static std::string sample_file(const std::string& name) {
    return read_host_file(std::string(RVPUTIL_SAMPLE_DIR) + "/" + name);
  }

  // Holds the latest run only: a test below relies on a message of the previous run being gone.
  std::string log() { return read_host_file(machine.host("patch/RVPUTILDLL.LOG")); }
  std::string ini() { return read_host_file(machine.host("patch/UNPATCH.INI")); }

  // original_ini is the file as installed, used to undo changes and to prove that nothing was
  // changed.
  std::string program_dir, original_ini;
};

TEST_F(FlowTest, TheMainDialogShowsTheProductAndExplainsEachOperation) {
  // 1004, 1005 and 1003 are the radio buttons for uninstall, delete and history; 2 is Cancel.
  // Lines indented without a dialog number belong to the opening display, while those starting
  // with "129:" are later changes.
  const std::string shown =
      run("choose 1004\n"
          "choose 1005\n"
          "choose 1003\n"
          "click 2\n");
  EXPECT_THAT(shown, HasSubstr("dialog 129 \"Modification patch restoration utility\"\n"));
  EXPECT_THAT(shown, HasSubstr("  1000 edit \"VLM-APPSRV-01\"\n  - label \"Version:\"\n  1001 edit \"0102\"\n"));
  EXPECT_THAT(shown, HasSubstr("  1002 edit \"Velmora Application Server\"\n"));
  EXPECT_THAT(shown, HasSubstr("  1003 radio [x] \"Display the application &history of modification patch (&H)\"\n"));
  EXPECT_THAT(shown, HasSubstr("  1010 edit \"This function displays the patch application history.\"\n"));
  EXPECT_THAT(shown, HasSubstr("> choose 1004\n  129: 1003 radio [ ] "));
  EXPECT_THAT(shown, HasSubstr("  129: 1010 edit \"This function uninstalls the selected version."));
  EXPECT_THAT(shown, HasSubstr("> choose 1005\n"));
  EXPECT_THAT(shown, HasSubstr("  129: 1010 edit \"This function deletes the backup of the selected version"));
  EXPECT_THAT(shown, HasSubstr("> click 2\nend 129 2\n"));
  EXPECT_THAT(log(), HasSubstr("RVPUTIL.EXE Start\r\n"));
  EXPECT_THAT(log(), HasSubstr("RVPUTIL.EXE End\r\n"));
}

TEST_F(FlowTest, JapaneseLocaleGivesTheJapaneseDialogsAndTexts) {
  winenv::testing::ScopedEnvironment env;
  env.set("LC_ALL", "ja_JP.UTF-8");
  // The first OK opens the history, the default choice, the second closes it, and Cancel ends the
  // main dialog.
  const std::string shown = run("click 1\nclick 1\nclick 2\n");
  EXPECT_THAT(shown, HasSubstr("dialog 129 \"修正パッチ復元ユーティリティ\"\n"));
  EXPECT_THAT(shown, HasSubstr("  1010 edit \"修正パッチの適用履歴を表示します。\"\n"));
  EXPECT_THAT(shown, HasSubstr("dialog 130 \"修正パッチ復元ユーティリティ\"\n"));
}

TEST_F(FlowTest, HistoryShowsEveryLineAndTheOperationDialogReturnsToTheMainOne) {
  const std::string shown =
      run("click 1\n"
          "click 1\n"
          "click 2\n");
  EXPECT_THAT(shown, HasSubstr("dialog 130 \"Modification patch restoration utility\"\n"));
  // The transcript writes line breaks as the visible characters \r\n, hence the doubled
  // backslashes in the expected text.
  EXPECT_THAT(shown, HasSubstr("  1006 edit \"+0100 2007/04/01\\r\\n+0101 2007/05/24\\r\\n+0102 2007/06/01\\r\\n\"\n"));
  EXPECT_THAT(shown, HasSubstr("end 130 1\n> click 2\nend 129 2\n"));
  EXPECT_THAT(log(), HasSubstr("===Reading Patch history from AppServer\\History===\r\n"));
}

// Every failure while the program or an operation dialog opens: one box
// (after the box of the failing check where there is one), and the dialog
// closes; the main dialog stays open after an operation dialog's failure.
TEST_F(FlowTest, EachFailureWhileOpeningShowsItsBoxAndClosesThatDialog) {
  // One case: arrange damages the fresh installation, actions are played, and boxes lists the
  // expected error texts in order. main_dialog_shown is false where the failure already stops the
  // main dialog from opening.
  struct row {
    const char* name;
    std::function<void()> arrange;
    const char* actions;
    std::vector<std::string> boxes;  // "@" stands for the program directory
    bool main_dialog_shown;
  };
  // Shared by two rows, because both the uninstall and the delete dialog check the backup folders
  // when they open.
  const auto missing_directory = [this] { std::filesystem::remove_all(machine.host("patch/AP_0102_20070601_090000")); };
  const row rows[] = {
      {"no UNPATCH.INI",
       [this] { std::filesystem::remove(machine.host("patch/UNPATCH.INI")); },
       "",
       {"@UNPATCH.INI is not found.", "Error reading Unpatch.Ini."},
       false},
      {"administrator rights asked for but missing",
       [this] { change_ini("Administrator=NO", "Administrator=YES"); },
       "",
       {"Access denied.Need administrator rights."},
       false},
      {"a version's backup missing when uninstalling",
       missing_directory,
       "choose 1004\nclick 1\nclick 2\n",
       {"@AP_0102_20070601_090000 is not found."},
       true},
      {"a version's backup missing when deleting",
       missing_directory,
       "choose 1005\nclick 1\nclick 2\n",
       {"@AP_0102_20070601_090000 is not found."},
       true},
      {"no disksize of a backup",
       [this] { write_host_file(machine.host("patch/AP0101_20070524_102030/UNPATCHINFO.INI"), "[!unpatch]\r\n"); },
       "choose 1005\nclick 1\nclick 2\n",
       {"(disksize)@AP0101_20070524_102030 is not valid."},
       true},
      {"nothing to uninstall",
       [this] {
         // The text spans the end of one entry and the whole of the next, so a single replacement
         // changes both 0101 and 0102 and leaves nothing to uninstall.
         change_ini("=PATCHED\r\nAP:0102_20070601_090000=PATCHED", "=UNPATCHED\r\nAP:0102_20070601_090000=UNPATCHED");
       },
       "choose 1004\nclick 1\nclick 2\n",
       {"A version that can be uninstalled does not exist."},
       true},
      {"nothing to delete",
       [this] {
         // Same span as in the row before, with the state that a deleted backup gets.
         change_ini("=PATCHED\r\nAP:0102_20070601_090000=PATCHED", "=REMOVED\r\nAP:0102_20070601_090000=REMOVED");
       },
       "choose 1005\nclick 1\nclick 2\n",
       {"A version that can be deleted does not exist."},
       true},
      {"a history line too long",
       [this] {
         // A history value of 255 characters is already refused; the box names the registry value,
         // Patch2.
         import_registry(
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\AppServer\\History]\r\n\"Patch2\"=\"" +
             std::string(255, 'x') + "\"\r\n");
       },
       "click 1\nclick 2\n",
       {"(Patch2)AppServer\\History is not valid."},
       true},
      {"a bad value in UNPATCH.INI",
       [this] { change_ini("Productname=", "Productname"); },
       "click 1\nclick 2\n",
       {"(Productname)@UNPATCH.INI is not valid.", "Error reading Unpatch.Ini."},
       false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Starts each row from the installed settings, so that one row's change cannot cause the next
    // row's failure.
    write_host_file(machine.host("patch/UNPATCH.INI"), original_ini);
    r.arrange();
    const std::string shown = run(r.actions);
    std::string expected_boxes;
    // Works on a copy of the text. "@UNPATCH.INI is not found." becomes the program directory
    // followed by "UNPATCH.INI is not found.". The transcript is compared with the escaped form,
    // the log with the plain one.
    for (std::string box : r.boxes) {
      for (auto at = box.find('@'); at != std::string::npos; at = box.find('@')) box.replace(at, 1, program_dir);
      expected_boxes += "message \"Error\" error ok \"" + testing::shown(box) + "\"\n  -> ok (no answer given)\n";
      EXPECT_THAT(log(), HasSubstr(box + "\r\n"));
    }
    // The boxes are joined into one string, so they must also follow each other directly and in
    // this order.
    EXPECT_THAT(shown, HasSubstr(expected_boxes));
    // A dialog that ends itself while opening does not appear as shown in the transcript. That is
    // why no operation dialog may be found here, even in the rows whose actions try to open one.
    EXPECT_EQ(shown.find("dialog 129 ") != std::string::npos, r.main_dialog_shown) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("dialog 130 ")));
    EXPECT_THAT(shown, Not(HasSubstr("dialog 131 ")));
    EXPECT_THAT(shown, Not(HasSubstr("dialog 132 ")));
    if (r.main_dialog_shown) {
      EXPECT_THAT(shown, HasSubstr("end 129 2\n"));
    }
    EXPECT_THAT(log(), HasSubstr("RVPUTIL.EXE End\r\n"));
    // Some rows delete or overwrite backup files, which restoring UNPATCH.INI alone would not
    // repair, so the whole folder is replaced.
    std::filesystem::remove_all(machine.host("patch"));
    install_sample();
  }
}

TEST_F(FlowTest, WithoutASelectionOkShowsBox25AndTheDialogStays) {
  // The first OK opens dialog 131, the second is pressed there without a selection; the two
  // Cancels close 131 and then the main dialog.
  const std::string uninstall =
      run("choose 1004\n"
          "click 1\n"
          "click 1\n"
          "click 2\n"
          "click 2\n");
  EXPECT_THAT(uninstall, HasSubstr("dialog 131 "));
  // The rows show the key without its date and time: AP:0102_20070601_090000 is listed as
  // "AP:0102".
  EXPECT_THAT(uninstall, HasSubstr("    - \"AP0101\"\n    - \"AP:0102\"\n"));
  EXPECT_THAT(uninstall, HasSubstr("  1007 edit \"+0100 2007/04/01\\r\\n"));
  EXPECT_THAT(uninstall, HasSubstr("> click 1\nmessage \"Error\" error ok \"No version was selected.\"\n"
                                   "  -> ok (no answer given)\n> click 2\nend 131 2\n"));
}

TEST_F(FlowTest, AnsweringNoToTheUninstallQuestionChangesNothing) {
  const std::string shown =
      run("choose 1004\n"
          "click 1\n"
          "select 1008 1\n"
          "click 1\n"
          "answer no\n"
          "click 2\n"
          "click 2\n");
  EXPECT_THAT(shown, HasSubstr("message \"Confirmation\" question yes/no \"Are you sure that you want to uninstall "
                               "the selected version?\"\n  -> no\n> click 2\nend 131 2\n"));
  EXPECT_THAT(shown, Not(HasSubstr("dialog 136")));
  // The file must be identical byte for byte, and the log must not even hold the start of the
  // section, since that is written only after a Yes.
  EXPECT_EQ(ini(), original_ini);
  EXPECT_THAT(log(), Not(HasSubstr("UNINSTALL")));
}

TEST_F(FlowTest, UninstallingTheNewestVersionRestoresItAndShowsTheVersionBeforeIt) {
  install_product();
  // Row 1 is version 0102. There is one Cancel only, for the main dialog, because dialog 131
  // closes itself after an uninstall.
  const std::string shown =
      run("choose 1004\n"
          "click 1\n"
          "select 1008 1\n"
          "click 1\n"
          "answer yes\n"
          "click 2\n");
  // The buttons must be hidden before the progress dialog appears, so this expects both lines
  // directly ahead of it.
  EXPECT_THAT(shown, HasSubstr("  -> yes\n  131: 1 button \"OK\" (hidden)\n  131: 2 button \"Cancel\" (hidden)\n"
                               "dialog 136 \"Uninstall\"\n"));
  EXPECT_THAT(shown, HasSubstr("  136: 1014 label \"Now uninstalling version 0102.\"\n"));
  EXPECT_THAT(shown, HasSubstr("message \"Completed\" ok \"The version 0102 was uninstalled.\"\n"));
  // Pins the order at the end: progress dialog gone, dialog 131 ended with OK, and then the main
  // dialog showing the version before, 0101.
  EXPECT_THAT(shown, HasSubstr("closed 136\nend 131 1\n  129: 1001 edit \"0101\"\n"));
  const std::string backup = "AP_0102_20070601_090000/comp1/PATCH_DIR/";
  // The files must hold the bytes kept in the version's backup, while tuning.cfg must no longer
  // exist after the uninstall.
  EXPECT_EQ(read_host_file(product_file("AppServer/conf/server.cfg")), sample_file(backup + "File0001"));
  EXPECT_EQ(read_host_file(product_file("Docs/manual/index.txt")), sample_file(backup + "File0004"));
  EXPECT_FALSE(std::filesystem::exists(product_file("AppServer/conf/tuning.cfg")));
  EXPECT_THAT(ini(), HasSubstr("AP:0102_20070601_090000=UNPATCHED"));
  EXPECT_THAT(log(), HasSubstr("UNINSTALL Start\r\n"));
  EXPECT_THAT(log(), HasSubstr("UNINSTALL End\r\n"));
}

// What a killed uninstall leaves when it had moved the version's backup
// aside, and the work folders of dead runs: the next start finishes and
// clears them, but not while another run is alive.
TEST_F(FlowTest, TheStartFinishesWhatAStoppedRunLeftOnceNoOtherRunIsAlive) {
  namespace fs = std::filesystem;
  // The folder uses the sanitized name with '_', while the record inside it carries the real key
  // with ':'; the program needs the latter to find the entry in UNPATCH.INI.
  const std::string moved = machine.host("patch/AP_0102_20070601_090000.~uninstalled");
  fs::rename(machine.host("patch/AP_0102_20070601_090000"), moved);
  // historycount=3 equals the three lines the sample's history holds, which describes a run
  // stopped before it added its own "-0102" line. The date is the one that line must get later,
  // not the day of the test.
  write_host_file(moved + "/UNINSTALL.RVP",
                  "[!uninstalled]\r\nkey=AP:0102_20070601_090000\r\npatchversion=0102\r\npreviousversion=0101\r\n"
                  "date=2026/12/17\r\nhistorycount=3\r\n");
  // Three kinds of leftover: a folder with contents, an empty file of that name, and a folder with
  // RVPKEEP.TXT. The first two are to be removed, the last one kept.
  write_host_file(machine.host("tmp/RVP1A2B.tmp/comp1/PATCH.CSV"), "a dead run's backup");
  write_host_file(machine.host("tmp/RVP3C.tmp"), "");  // a name reserved, no folder made yet
  write_host_file(machine.host("tmp/RVP0C0D.tmp/RVPKEEP.TXT"), "kept");
  write_host_file(machine.host("tmp/RVPUTIL.LCK"), "");

  // Stands in for a second running program. The file is opened with read and write sharing so that
  // the program under test can open it too, and flags 0 ask for a shared lock on one byte at
  // offset 0.
  winenv::File other_run =
      winenv::open_file(machine.win("tmp") + "\\RVPUTIL.LCK", winenv::generic_read,
                        winenv::share_read | winenv::share_write, winenv::disposition::open_existing);
  ASSERT_TRUE(winenv::lock_file(other_run, 0, 1, 0));
  // While the lock is held, the program opens normally but still shows 0102 and touches none of
  // the leftovers.
  EXPECT_THAT(run("click 2\n"), HasSubstr("\n  1001 edit \"0102\"\n"));
  EXPECT_TRUE(fs::exists(moved));
  EXPECT_TRUE(fs::exists(machine.host("tmp/RVP1A2B.tmp")));
  EXPECT_TRUE(fs::exists(machine.host("tmp/RVP3C.tmp")));

  // Assigning an empty File closes the handle and so gives up the lock; the next run then counts
  // as the only one.
  other_run = winenv::File();
  EXPECT_THAT(run("click 2\n"), HasSubstr("\n  1001 edit \"0101\"\n"));
  EXPECT_FALSE(fs::exists(moved));
  EXPECT_FALSE(fs::exists(machine.host("tmp/RVP1A2B.tmp")));
  EXPECT_FALSE(fs::exists(machine.host("tmp/RVP3C.tmp")));
  EXPECT_TRUE(fs::exists(machine.host("tmp/RVP0C0D.tmp/RVPKEEP.TXT")));
  EXPECT_THAT(ini(), HasSubstr("AP:0102_20070601_090000=UNPATCHED"));
  EXPECT_THAT(ini(), HasSubstr("AP0101_20070524_102030=PATCHED"));
  std::vector<std::string> history;
  ASSERT_TRUE(read_history("AppServer\\History", history));
  // The three old lines stay as they were and one is added, with the date from the record.
  EXPECT_EQ(history,
            (std::vector<std::string>{"+0100 2007/04/01", "+0101 2007/05/24", "+0102 2007/06/01", "-0102 2026/12/17"}));
  EXPECT_THAT(log(), HasSubstr("Finishing the uninstall of version AP:0102_20070601_090000 that a stopped run left"));
  EXPECT_THAT(log(), HasSubstr("Files an uninstall could not put back are kept in "));
  EXPECT_THAT(log(), HasSubstr("RVP0C0D.tmp\r\n"));

  // Nothing is left to do at the start after.
  EXPECT_THAT(run("click 2\n"), HasSubstr("\n  1001 edit \"0101\"\n"));
  // A further start must not repeat the work: the log of this run has no such message and the
  // history keeps its four lines.
  EXPECT_THAT(log(), Not(HasSubstr("Finishing the uninstall")));
  ASSERT_TRUE(read_history("AppServer\\History", history));
  EXPECT_EQ(history.size(), 4u);
}

TEST_F(FlowTest, UninstallingTheOldestVersionTakesEveryLaterOneNewestFirst) {
  install_product();
  // Row 0 is version 0101, so 0102 has to go first. The actions after the Yes open the history
  // from the main dialog, close it and leave.
  const std::string shown =
      run("choose 1004\n"
          "click 1\n"
          "select 1008 0\n"
          "click 1\n"
          "answer yes\n"
          "choose 1003\n"
          "click 1\n"
          "click 1\n"
          "click 2\n");
  EXPECT_THAT(shown, HasSubstr("message \"Completed\" ok \"The version 0101 was uninstalled.\"\n"));
  EXPECT_THAT(shown, HasSubstr("end 131 1\n  129: 1001 edit \"0100\"\n"));
  // The history shown next holds both lines, newest version first.
  EXPECT_THAT(shown, HasSubstr("+0102 2007/06/01\\r\\n-0102 "));
  EXPECT_THAT(shown, HasSubstr("\\r\\n-0101 "));
  // Version 0101's backup of the file, not 0102's, must be in place at the end: restoring in the
  // other order would leave the contents that belong to 0101.
  EXPECT_EQ(read_host_file(product_file("AppServer/conf/server.cfg")),
            sample_file("AP0101_20070524_102030/comp1/PATCH_DIR/File0001"));
  EXPECT_THAT(ini(), HasSubstr("AP0101_20070524_102030=UNPATCHED"));
  EXPECT_THAT(ini(), HasSubstr("AP:0102_20070601_090000=UNPATCHED"));
}

// Deleting a backup deletes every older one too, so choosing the third of
// five marks the first three, and OK deletes exactly those.
TEST_F(FlowTest, ChoosingABackupMarksEveryOlderOneAndDeletesThem) {
  install_versions(5);
  // After the No, the dialog and its selection stay, so the next OK asks again without another
  // select.
  const std::string shown =
      run("choose 1005\n"
          "click 1\n"
          "select 1008 2\n"
          "click 1\n"
          "answer no\n"
          "click 1\n"
          "answer yes\n"
          "click 2\n");
  EXPECT_THAT(shown, HasSubstr("  1008 listview columns \"Version\" \"Size(MB)\"\n"
                               "    - \"V1\" \"1\"\n    - \"V2\" \"2\"\n    - \"V3\" \"3\"\n"
                               "    - \"V4\" \"4\"\n    - \"V5\" \"5\"\n"));
  // The user selects row 2 and the dialog adds the older rows one at a time: first 0, giving "0
  // 2", then 1, giving "0 1 2".
  EXPECT_THAT(shown, HasSubstr("> select 1008 2\n  132: 1008 selected 0 2\n  132: 1008 selected 0 1 2\n"));
  EXPECT_THAT(shown, HasSubstr("\"Are you sure that you want to delete the Backup?\"\n  -> no\n> click 1\n"));
  EXPECT_THAT(shown, HasSubstr("  -> yes\nend 132 1\n"));
  // Row 2 is V3, so V1 to V3 must lose their folders and read REMOVED, while V4 and V5 keep folder
  // and state.
  for (int i = 1; i <= 5; ++i) {
    const bool deleted = i <= 3;
    EXPECT_EQ(std::filesystem::exists(machine.host("patch/" + version(i))), !deleted) << i;
    EXPECT_THAT(ini(), HasSubstr(version(i) + (deleted ? "=REMOVED" : "=PATCHED"))) << i;
  }
  EXPECT_THAT(log(), HasSubstr("Remove backup Start\r\n"));
  EXPECT_THAT(log(), HasSubstr("Successfully deleted " + program_dir + version(3) + "\r\n"));
  EXPECT_THAT(log(), HasSubstr("Remove backup End\r\n"));

  // The next time the dialog opens it lists the two that are left.
  const std::string again = run("choose 1005\nclick 1\nclick 2\nclick 2\n");
  // The text runs on to the control after the list, so a further row behind V5 would make it fail.
  EXPECT_THAT(again,
              HasSubstr("  1008 listview columns \"Version\" \"Size(MB)\"\n    - \"V4\" \"4\"\n    - \"V5\" \"5\"\n"
                        "  1 button"));
}

TEST_F(FlowTest, ClickingAnEmptyAreaClearsTheChoiceAndOkThenShowsBox25) {
  install_versions(3);
  // "select 1008" without a row number clears the selection. The transcript must go straight on to
  // the next click, which shows that the dialog did not mark any row again.
  const std::string shown =
      run("choose 1005\n"
          "click 1\n"
          "select 1008 1\n"
          "select 1008\n"
          "click 1\n"
          "click 2\n"
          "click 2\n");
  EXPECT_THAT(shown, HasSubstr("> select 1008\n> click 1\nmessage \"Error\" error ok \"No version was selected.\"\n"));
  EXPECT_THAT(shown, HasSubstr("end 132 2\n"));
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::filesystem::exists(machine.host("patch/" + version(i)))) << i;
}

TEST_F(FlowTest, ABackupNotDeletedCompletelyShowsBox38) {
  install_versions(2);
  // A file another program holds open stays, and so does its folder.
  write_host_file(machine.host("patch/" + version(1) + "/held"), "x");
  // The handle stays open until the test ends, so the file is in use for the whole run.
  winenv::File held =
      winenv::open_file(program_dir + version(1) + "\\held", winenv::generic_read | winenv::generic_write,
                        winenv::share_read, winenv::disposition::open_existing);
  // The lock is asked for without waiting, so a failure ends the test here rather than blocking
  // it.
  ASSERT_TRUE(held && winenv::lock_file(held, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately));
  // Row 1 is V2, and choosing it takes the older V1, which holds the file in use, along with it.
  const std::string shown = run("choose 1005\nclick 1\nselect 1008 1\nclick 1\nanswer yes\nclick 2\n");
  // The box does not keep the dialog open: it still ends with OK.
  EXPECT_THAT(shown, HasSubstr("  -> yes\nmessage \"Error\" error ok \"The backup could not be completely deleted.\"\n"
                               "  -> ok (no answer given)\nend 132 1\n"));
  EXPECT_TRUE(std::filesystem::exists(machine.host("patch/" + version(1) + "/held")));
  // The failure on V1 must not stop V2 from being deleted, and V1 is marked REMOVED even though
  // part of its folder remains.
  EXPECT_FALSE(std::filesystem::exists(machine.host("patch/" + version(2))));
  EXPECT_THAT(ini(), HasSubstr(version(1) + "=REMOVED"));
}

}  // namespace
}  // namespace rvputil
