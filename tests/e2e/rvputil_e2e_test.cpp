// rvputil as an administrator runs it unattended: the installed program
// beside the sample installation's patch files, an action file in,
// the transcript, the run log, the restored files and the registry out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using harness::run_result;
using harness::Sandbox;

class RvputilE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(RVPUTIL_SAMPLE_DIR, patch_dir(), fs::copy_options::recursive);
    ASSERT_EQ(sandbox.run("share/velmora/setup-registry", {sandbox.prefix()}).status, 0);
    const run_result imported = sandbox.run("bin/winreg", {"import", patch_dir() + "/registry.reg"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The product as version 0102 left it.
    fs::copy(RVPUTIL_SAMPLE_DRIVE_C, sandbox.root() + "/drive_c", fs::copy_options::recursive);
  }

  std::string patch_dir() const { return sandbox.prefix() + "/patch"; }
  std::string product_file(const std::string& name) const { return sandbox.root() + "/drive_c/Velmora/" + name; }

  // Runs the installed program with these actions; the transcript is in
  // `shown`.
  run_result rvputil(const std::string& actions, harness::run_options options = {}) {
    const std::string script = sandbox.write_file(sandbox.work() + "/actions.txt", actions);
    const std::string transcript = sandbox.work() + "/transcript.txt";
    options.environment.push_back("WINENV_UI_SCRIPT=" + script);
    options.environment.push_back("WINENV_UI_TRANSCRIPT=" + transcript);
    options.environment.push_back("LC_ALL=C");
    const run_result result = sandbox.run("patch/rvputil", {}, options);
    shown = harness::read_file(transcript);
    return result;
  }
  std::string log() const { return harness::read_file(patch_dir() + "/RVPUTILDLL.LOG"); }
  std::string query(const std::string& key, const std::string& value) {
    return sandbox.run("bin/winreg", {"query", "HKLM\\SOFTWARE\\VELMORA\\AppServer" + key, "/v", value}).out;
  }

  Sandbox sandbox;
  std::string shown;
};

TEST_F(RvputilE2eTest, UninstallingTheNewestVersionRestoresItsFilesAndShowsTheVersionBeforeIt) {
  const run_result result = rvputil(
      "choose 1004\n"
      "click 1\n"
      "select 1008 1\n"
      "click 1\n"
      "answer yes\n"
      "click 2\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(shown.find("message \"Confirmation\" question yes/no"), std::string::npos) << shown;
  EXPECT_NE(shown.find("dialog 136 \"Uninstall\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  136: 1014 label \"Now uninstalling version 0102.\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("message \"Completed\" ok \"The version 0102 was uninstalled.\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("closed 136\nend 131 1\n  129: 1001 edit \"0101\"\n"), std::string::npos) << shown;

  // The files as the version before it had them, the file it added gone.
  const std::string backup = std::string(RVPUTIL_SAMPLE_DIR) + "/AP_0102_20070601_090000/comp1/PATCH_DIR/";
  EXPECT_EQ(harness::read_file(product_file("AppServer/conf/server.cfg")), harness::read_file(backup + "File0001"));
  EXPECT_EQ(harness::read_file(product_file("AppServer/bin/fastpath.dll")), harness::read_file(backup + "File0002"));
  EXPECT_EQ(harness::read_file(product_file("Docs/manual/index.txt")), harness::read_file(backup + "File0004"));
  EXPECT_FALSE(fs::exists(product_file("AppServer/conf/tuning.cfg")));
  // Its backup is gone, and UNPATCH.INI, the history and the current version say so.
  EXPECT_FALSE(fs::exists(patch_dir() + "/AP_0102_20070601_090000"));
  EXPECT_TRUE(fs::exists(patch_dir() + "/AP0101_20070524_102030"));
  const std::string ini = harness::read_file(patch_dir() + "/UNPATCH.INI");
  EXPECT_NE(ini.find("AP:0102_20070601_090000=UNPATCHED"), std::string::npos) << ini;
  EXPECT_NE(ini.find("AP0101_20070524_102030=PATCHED"), std::string::npos) << ini;
  EXPECT_NE(query("", "CurrentVersion").find("REG_SZ    0101\n"), std::string::npos);
  EXPECT_NE(query("\\History", "PatchCount").find("REG_DWORD    0x4\n"), std::string::npos);
  EXPECT_NE(query("\\History", "Patch4").find("REG_SZ    -0102 "), std::string::npos);
  const std::string text = log();
  EXPECT_NE(text.find("UNINSTALL Start\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("UNINSTALL End\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("RVPUTIL.EXE End\r\n"), std::string::npos) << text;

  // The next run lists the one version left and shows the new history line.
  EXPECT_EQ(rvputil("choose 1004\nclick 1\nclick 2\nclick 2\n").status, 0);
  EXPECT_NE(shown.find("  1008 list\n    - \"AP0101\"\n  - label"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\\r\\n-0102 "), std::string::npos) << shown;
}

// The transcript on standard output, read by a reader that stops after the
// first line: the uninstall still runs to its end.
TEST_F(RvputilE2eTest, AReaderThatStopsEarlyDoesNotCutTheUninstall) {
  const std::string script = sandbox.write_file(sandbox.work() + "/actions.txt",
                                                "choose 1004\nclick 1\nselect 1008 1\nclick 1\nanswer yes\nclick 2\n");
  const std::string command = "WINENV_UI_SCRIPT='" + script + "' LC_ALL=C '" + patch_dir() +
                              "/rvputil' | head -1 >/dev/null; echo \"status=${PIPESTATUS[0]}\"";
  const run_result result = sandbox.run("/bin/bash", {"-c", command});
  EXPECT_EQ(result.out, "status=0\n") << result.err;
  EXPECT_NE(harness::read_file(patch_dir() + "/UNPATCH.INI").find("AP:0102_20070601_090000=UNPATCHED"),
            std::string::npos);
  EXPECT_NE(log().find("RVPUTIL.EXE End\r\n"), std::string::npos) << log();
}

// Administrator=YES: a user who cannot change the machine's registry is
// refused at once; an administrator gets the main dialog.
TEST_F(RvputilE2eTest, AdministratorRightsAreRequiredWhenUnpatchIniAsksForThem) {
  std::string ini = harness::read_file(patch_dir() + "/UNPATCH.INI");
  ini.replace(ini.find("Administrator=NO"), 16, "Administrator=YES");
  sandbox.write_file(patch_dir() + "/UNPATCH.INI", ini);
  ::chmod(patch_dir().c_str(), 0777);     // the run log is written there
  ::chmod(sandbox.work().c_str(), 0777);  // and the transcript here

  harness::run_options unprivileged;
  unprivileged.as_unprivileged_user = true;
  EXPECT_EQ(rvputil("", unprivileged).status, 0);
  EXPECT_EQ(shown,
            "message \"Error\" error ok \"Access denied.Need administrator rights.\"\n"
            "  -> ok (no answer given)\n");
  EXPECT_NE(log().find("Access denied.Need administrator rights.\r\n"), std::string::npos);

  EXPECT_EQ(rvputil("click 2\n").status, 0);
  EXPECT_EQ(shown.rfind("dialog 129 ", 0), 0u) << shown;
}

// A backup directory the user may not change cannot be uninstalled or
// deleted: the operation dialog says so and closes; the main one stays.
TEST_F(RvputilE2eTest, ABackupTheUserMayNotChangeShowsAccessDenied) {
  ::chmod(patch_dir().c_str(), 0777);
  ::chmod(sandbox.work().c_str(), 0777);
  harness::run_options unprivileged;
  unprivileged.as_unprivileged_user = true;
  for (const char* operation : {"choose 1004\n", "choose 1005\n"}) {
    EXPECT_EQ(rvputil(std::string(operation) + "click 1\nclick 2\n", unprivileged).status, 0);
    EXPECT_NE(shown.find("> click 1\nmessage \"Error\" error ok \"Access denied for Z:"), std::string::npos) << shown;
    EXPECT_NE(shown.find("AP0101_20070524_102030.\"\n  -> ok (no answer given)\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("dialog 131"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("dialog 132"), std::string::npos) << shown;
    EXPECT_NE(shown.find("end 129 2\n"), std::string::npos) << shown;
  }
  EXPECT_TRUE(fs::exists(patch_dir() + "/AP0101_20070524_102030/UNPATCHINFO.INI"));
}

// Without its run log the program cannot work: it says so in a box and
// ends with status 1, changing nothing.
TEST_F(RvputilE2eTest, AProgramDirectoryTheUserMayNotWriteEndsTheProgramWithABoxAndStatus1) {
  ::chmod(sandbox.work().c_str(), 0777);
  harness::run_options unprivileged;
  unprivileged.as_unprivileged_user = true;
  EXPECT_EQ(rvputil("choose 1004\nclick 1\nselect 1008 1\nclick 1\nanswer yes\n", unprivileged).status, 1);
  std::string log_path = "Z:";
  for (const char c : patch_dir()) log_path += c == '/' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(shown, "message \"Error\" error ok \"Error creating " + log_path +
                       "\\\\RVPUTILDLL.LOG.\"\n  -> ok (no answer given)\n");
  EXPECT_FALSE(fs::exists(patch_dir() + "/RVPUTILDLL.LOG"));
  EXPECT_TRUE(fs::exists(patch_dir() + "/AP_0102_20070601_090000"));
}

// The machine's state folder named relative to the folder the program is
// started in: the program moves into its own folder and still finds it.
TEST_F(RvputilE2eTest, ARelativeMachineFolderIsFoundAfterTheProgramChangesItsFolder) {
  const std::string script = sandbox.write_file(sandbox.work() + "/actions.txt",
                                                "choose 1004\nclick 1\nselect 1008 1\nclick 1\nanswer yes\nclick 2\n");
  const std::string transcript = sandbox.work() + "/transcript.txt";
  harness::run_options relative;
  relative.directory = fs::path(sandbox.root()).parent_path().string();
  relative.environment = {"WINENV_UI_SCRIPT=" + script, "WINENV_UI_TRANSCRIPT=" + transcript, "LC_ALL=C"};
  // env replaces the sandbox's absolute WINENV_ROOT.
  const run_result result =
      sandbox.run("/usr/bin/env",
                  {"WINENV_ROOT=" + fs::path(sandbox.root()).filename().string(), patch_dir() + "/rvputil"}, relative);
  EXPECT_EQ(result.status, 0) << result.err;
  shown = harness::read_file(transcript);
  EXPECT_EQ(shown.find("is not found."), std::string::npos) << shown;
  EXPECT_NE(shown.find("message \"Completed\" ok \"The version 0102 was uninstalled.\"\n"), std::string::npos) << shown;
  EXPECT_NE(query("", "CurrentVersion").find("REG_SZ    0101\n"), std::string::npos);
}

TEST_F(RvputilE2eTest, WithoutUnpatchIniTheProgramSaysSoAndEnds) {
  fs::remove(patch_dir() + "/UNPATCH.INI");
  EXPECT_EQ(rvputil("").status, 0);
  std::string windows_dir = "Z:";
  for (const char c : patch_dir()) windows_dir += c == '/' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(shown, "message \"Error\" error ok \"" + windows_dir +
                       "\\\\UNPATCH.INI is not found.\"\n"
                       "  -> ok (no answer given)\n"
                       "message \"Error\" error ok \"Error reading Unpatch.Ini.\"\n"
                       "  -> ok (no answer given)\n");
}

}  // namespace
