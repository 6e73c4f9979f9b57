/*
 * Checks how the batch settings are built from sysconf.cfg and the user definition files by
 * running the real start-up sequence in a child process. The child role locates the files, loads
 * them and prints the resulting settings as key=value lines, stopping at the first step that
 * fails. The fixture writes a system file into a staged installation and starts that role. The
 * tests then compare the printed settings and the exact messages on standard error. Runs within
 * one test share the installation, so a user file written for one run is still there for the next.
 */
#include "conf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "batch_install.h"
#include "child_role.h"
#include "settings.h"
#include "winenv/path.h"

namespace batch {
namespace {

using testing::BatchInstall;

// The start-up sequence of a batch command; prints what it found.
WINENV_CHILD_ROLE(conf) {
  // The record starts zeroed, so a user file path that is not recorded prints as an empty string.
  execjob_request request{};
  const int located = locate_config_files(request);
  std::printf("locate=%d\n", located);
  // A failed step still returns 0, so an exit status of 0 shows only that the role ran to a
  // return. Success has to be read from the locate and load lines.
  if (located != 0) return 0;
  std::printf("properties=%s\ncfg=%s\ncwd=%s\n", request.usrconf_properties, request.usrconf_cfg,
              request.current_directory);
  const int loaded = load_config_files(request);
  std::printf("load=%d\n", loaded);
  if (loaded != 0) return 0;
  const batch_settings& s = rti_settings();
  std::printf("wait=%d msgsize=%d msgnum=%d mntsize=%d mntnum=%d retry=%d interval=%d stdout=%d\n", s.batch_wait_server,
              s.batch_log_message_filesize, s.batch_log_message_filenum, s.batch_log_maintenance_filesize,
              s.batch_log_maintenance_filenum, s.batch_log_lock_retry_count, s.batch_log_lock_interval,
              s.batch_log_stdout_enabled ? 1 : 0);
  // The public and server log directories are dereferenced without a check, which relies on the
  // load having returned 0 above. The client log settings may be absent and print as "-".
  std::printf("jdk=%s\nqob=%s\npublic=%s\nserverlog=%s\n", s.jdk_home.c_str(), s.quillorb_java_home.c_str(),
              s.ejb_public_directory->c_str(), s.ejb_server_log_directory->c_str());
  std::printf("clientlog=%s\nappid=%s\n", s.ejb_client_log_directory.value_or("-").c_str(),
              s.ejb_client_log_appid.value_or("-").c_str());
  // One line per item keeps the order and the number of pieces visible to the tests.
  for (const auto& item : s.path) std::printf("path=%s\n", item.c_str());
  for (const auto& item : s.jvm_args) std::printf("jvm=%s\n", item.c_str());
  std::printf("logdir=%s\n", rti_get_batch_log_directory().c_str());
  return 0;
}

std::string line_of(const std::string& out, const std::string& key) {
  const auto at = out.find("\n" + key + "=");
  if (at == std::string::npos) return "<none>";
  const auto start = at + key.size() + 2;
  return out.substr(start, out.find('\n', start) - start);
}

// The warning carries neither the rejected value nor the file name, so the same key failing twice
// gives two identical texts.
std::string warning_for(int fallback, const char* key) {
  return "ZVBT40038-W An invalid value was specified for property. The default value " + std::to_string(fallback) +
         " will be used. (Property key = " + key + ")\n";
}

class ConfTest : public ::testing::Test {
 protected:
  // Writes the system file before each start, so successive calls in one test can try different
  // contents.
  harness::run_result run_with(const std::string& sysconf, harness::run_options options = {}) {
    install.write_sysconf(sysconf);
    return install.run("conf", {}, std::move(options));
  }
  // The expected fallback when batch.log.directory is absent or rejected; it lies below the EJB
  // home, not the current directory.
  std::string log_default() const { return install.windows_ejb_home() + "\\batch\\logs"; }
  std::string log_default_warning() const {
    return "ZVBT40051-W An invalid value was specified for the property. The default value " + log_default() +
           " will be used. (property name = batch.log.directory)\n";
  }
  BatchInstall install;
};

// Each row is a separate start with one integer key. Trailing blanks are accepted, but trailing
// letters, a negative number or an overflowing one give the default and a warning. Zero is valid
// for the lock interval yet rejected for the retry count, so the lower bound differs by key.
TEST_F(ConfTest, IntegerKeysAreRangeCheckedAndFallBackWithAWarning) {
  struct row {
    std::string line;
    std::string field;
    std::string value;
    std::string warning;
  };
  const row rows[] = {
      {"batch.wait.server=5", "wait", "5", ""},
      {"batch.wait.server=5   ", "wait", "5", ""},
      {"batch.wait.server=5x", "wait", "0", warning_for(0, "batch.wait.server")},
      {"batch.wait.server=-1", "wait", "0", warning_for(0, "batch.wait.server")},
      {"batch.wait.server=99999999999", "wait", "0", warning_for(0, "batch.wait.server")},
      {"batch.log.message.filenum=65", "msgnum", "2", warning_for(2, "batch.log.message.filenum")},
      {"batch.log.message.filesize=4095", "msgsize", "1048576", warning_for(1048576, "batch.log.message.filesize")},
      {"batch.log.maintenance.filesize=16777216", "mntsize", "16777216", ""},
      {"batch.log.maintenance.filenum=0", "mntnum", "2", warning_for(2, "batch.log.maintenance.filenum")},
      {"batch.log.lockInterval=0", "interval", "0", ""},
      {"batch.log.lockRetryCount=0", "retry", "100", warning_for(100, "batch.log.lockRetryCount")},
  };
  for (const auto& r : rows) {
    // A valid log directory is added because its absence would produce a warning of its own and
    // spoil the exact comparison of standard error.
    const auto result = run_with(r.line + "\nbatch.log.directory=C:\\logs\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // Spaces replace the line feeds and one is put in front, so each field is bounded on both
    // sides. Searching for " wait=5 " then cannot succeed on "wait=50".
    std::string flat = " " + result.out;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find(" " + r.field + "=" + r.value + " "), std::string::npos) << r.line << "\n" << result.out;
    EXPECT_EQ(result.err, r.warning) << r.line;
  }
}

// A bad value is reported when it is met, even if a later line corrects it. Here y in the system
// file and x in the user file each warn, and the last line then sets 7.
TEST_F(ConfTest, EachInvalidOccurrenceIsWarnedInEachFile) {
  const std::string user_dir = install.machine().host("user");
  winenv::testing::write_host_file(user_dir + "/usrconf.cfg", "batch.wait.server=x\nbatch.wait.server=7\n");
  harness::run_options options;
  options.environment = {"BTBATCHUSRCONFDIR=" + winenv::to_windows_path(user_dir)};
  const auto result = run_with("batch.wait.server=y\nbatch.log.directory=C:\\logs\n", options);
  EXPECT_EQ(result.err, warning_for(0, "batch.wait.server") + warning_for(0, "batch.wait.server"));
  EXPECT_NE(result.out.find("wait=7 "), std::string::npos) << result.out;
}

// Blanks around the equals sign make the key unknown, so the log directory falls back to its
// default with a warning. FALSE in capitals leaves standard output enabled and, as the exact
// comparison of the messages shows, draws no warning.
TEST_F(ConfTest, KeysMatchExactlyAndBooleansAreCaseSensitive) {
  const auto ignored = run_with("batch.log.stdout.enabled=FALSE\nbatch.log.directory = C:\\x\n#batch.wait.server=3\n");
  EXPECT_NE(ignored.out.find(" stdout=1\n"), std::string::npos);
  EXPECT_NE(ignored.out.find("wait=0 "), std::string::npos);
  EXPECT_EQ(line_of(ignored.out, "logdir"), log_default());
  EXPECT_EQ(ignored.err, log_default_warning());
  const auto taken =
      run_with("batch.log.stdout.enabled=false\nbatch.service.enabled=true\nbatch.log.directory=C:\\x\n");
  EXPECT_NE(taken.out.find(" stdout=0\n"), std::string::npos);
  // The service switch is passed on as a JVM argument, so it shows up in the jvm list.
  EXPECT_EQ(line_of(taken.out, "jvm"), "-Dejbserver.batch.service.enabled=true");
  EXPECT_EQ(line_of(taken.out, "logdir"), "C:\\x");
}

// Covers nested and incomplete placeholders. The QOB home refers to jdk.home, which itself refers
// to the Quorventis home, so both levels must be resolved. An unset variable becomes empty text,
// turning its piece into \x, and a placeholder without its closing bracket stays as written.
TEST_F(ConfTest, PlaceholdersAreTranslated) {
  const std::string cwd = winenv::to_windows_path(install.machine().work());
  const auto result = run_with(
      "batch.log.directory=<ejb.home>\\batch\\logs\n"
      "jdk.home=<quorventis.home>\\java\n"
      "quillorb.java.home=<jdk.home>\\orb\n"
      "add.path=<env:WINENV_T_SET>\\bin;<env:WINENV_T_UNSET>\\x;<env:broken\n",
      harness::run_options{{"WINENV_T_SET=D:\\set"}, "", "", false});
  const std::string home = install.windows_ejb_home();
  // The Quorventis home is the parent of the EJB home, so the last component is cut off.
  const std::string top = home.substr(0, home.rfind('\\'));
  EXPECT_EQ(line_of(result.out, "logdir"), home + "\\batch\\logs");
  EXPECT_EQ(line_of(result.out, "jdk"), top + "\\java");
  EXPECT_EQ(line_of(result.out, "qob"), top + "\\java\\orb");
  // These two keys are not in the file: their values are defaults built from the EJB home.
  EXPECT_EQ(line_of(result.out, "public"), home + "\\server\\public");
  EXPECT_EQ(line_of(result.out, "serverlog"), home + "\\logs");
  EXPECT_NE(result.out.find("path=D:\\set\\bin\npath=\\x\npath=<env:broken\n"), std::string::npos) << result.out;
}

// With the variable unset the value becomes \b, which has no drive and is therefore joined to the
// current directory. The joining backslash is added even though the value begins with one, hence
// the two in a row.
TEST_F(ConfTest, AnUnsetVariableLeavesARootedPathMadeAbsolute) {
  const std::string cwd = winenv::to_windows_path(install.machine().work());
  const auto result = run_with("batch.log.directory=<env:LOGROOT>\\b\n");
  EXPECT_EQ(line_of(result.out, "logdir"), cwd + "\\\\b");
}

// Both values would grow with every pass: jdk.home contains itself, and LOOP expands to its own
// placeholder plus z. The load must end and leave the original text.
TEST_F(ConfTest, ValuesThatReferToThemselvesAreKeptAsWritten) {
  const auto result = run_with("jdk.home=<jdk.home>\\x\nadd.path=<env:LOOP>\\y\nbatch.log.directory=C:\\l\n",
                               harness::run_options{{"LOOP=<env:LOOP>z"}, "", "", false});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(line_of(result.out, "jdk"), "<jdk.home>\\x");
  EXPECT_EQ(line_of(result.out, "path"), "<env:LOOP>\\y");
}

// The user file holds a value of 260 characters, one more than the longest that this test shows to
// be accepted. Two messages are expected, first the key and then the file, and the result is -2
// because the system file had loaded.
TEST_F(ConfTest, ATooLongUserValueFailsNamingTheUserFile) {
  winenv::testing::write_host_file(install.machine().host("usrconf.cfg"), "jdk.home=" + std::string(260, 'j') + "\n");
  const auto result = run_with("batch.log.directory=C:\\l\n");
  const std::string user_file = winenv::to_windows_path(install.machine().work()) + "\\usrconf.cfg";
  EXPECT_NE(result.out.find("cfg=" + user_file + "\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("load=-2\n"), std::string::npos);
  EXPECT_EQ(result.err,
            "ZVBT40004-E path name is too long: jdk.home\n"
            "ZVBT40007-E The system setting files " +
                user_file +
                " were not found. There is a possibility that the files are not installed properly, were removed or "
                "have permission problems. Reason = The operation completed successfully.  \n");
  // The 259 characters in the system file are accepted: a failure there would have given -1 before
  // the user file was read.
  const auto shorter = run_with("jdk.home=" + std::string(259, 'j') + "\nbatch.log.directory=C:\\l\n");
  EXPECT_NE(shorter.out.find("load=-2"), std::string::npos);  // the user file still fails
}

// The output ends after the locate line, which shows that nothing is loaded once a system file is
// missing.
TEST_F(ConfTest, MissingSystemFilesStopTheCommand) {
  std::filesystem::remove(install.sysconf() + "/sysconf.properties");
  const auto result = install.run("conf");
  EXPECT_EQ(result.out, "locate=-1\n");
  EXPECT_EQ(result.err, "ZVBT40007-E The system setting files " + install.windows_ejb_home() +
                            "\\batch\\sysconf\\sysconf.properties were not found. There is a possibility that the "
                            "files are not installed properly, were removed or have permission problems. Reason = The "
                            "system cannot find the file specified.  \n");
}

// The starts build on each other: no user file, one in the current directory, then a directory
// named by the variable. Each of the two file names is recorded on its own, and one that does not
// exist leaves its path empty.
TEST_F(ConfTest, TheUserDirectoryComesFromTheVariableOrTheCurrentDirectory) {
  const std::string cwd = winenv::to_windows_path(install.machine().work());
  const auto none = run_with("batch.log.directory=C:\\l\n");
  EXPECT_NE(none.out.find("properties=\ncfg=\ncwd=" + cwd + "\n"), std::string::npos) << none.out;

  winenv::testing::write_host_file(install.machine().host("usrconf.properties"), "");
  const auto found = run_with("batch.log.directory=C:\\l\n");
  EXPECT_NE(found.out.find("properties=" + cwd + "\\usrconf.properties\ncfg=\n"), std::string::npos) << found.out;

  const std::string user_dir = install.machine().host("u");
  winenv::testing::write_host_file(user_dir + "/usrconf.cfg", "batch.wait.server=9\n");
  harness::run_options chosen;
  chosen.environment = {"BTBATCHUSRCONFDIR=" + winenv::to_windows_path(user_dir)};
  const auto from_variable = run_with("batch.log.directory=C:\\l\n", chosen);
  // The usrconf.properties from the previous step is still in the current directory, yet its path
  // is empty here. The variable replaces the current directory instead of adding to it.
  EXPECT_NE(from_variable.out.find("properties=\ncfg=" + winenv::to_windows_path(user_dir) + "\\usrconf.cfg\n"),
            std::string::npos)
      << from_variable.out;
  EXPECT_NE(from_variable.out.find("wait=9 "), std::string::npos);

  harness::run_options too_long;
  too_long.environment = {"BTBATCHUSRCONFDIR=C:\\" + std::string(240, 'u')};
  const auto rejected = run_with("", too_long);
  EXPECT_EQ(rejected.out, "locate=-1\n");
  EXPECT_EQ(rejected.err, "ZVBT40037-E The definition file cannot be accessed: usrconf.properties\n");
}

// A directory of 203 bytes is over the limit of 180 and falls back to logs below the current
// directory. An application id of 17 characters is dropped altogether, so the role prints "-" for
// it.
TEST_F(ConfTest, ClientLogSettingsWarnAndFallBack) {
  const std::string cwd = winenv::to_windows_path(install.machine().work());
  const auto result = run_with("ejb.client.log.directory=C:\\" + std::string(200, 'c') +
                               "\nejb.client.log.appid=" + std::string(17, 'a') + "\nbatch.log.directory=C:\\l\n");
  EXPECT_EQ(line_of(result.out, "clientlog"), cwd + "\\logs");
  EXPECT_EQ(line_of(result.out, "appid"), "-");
  EXPECT_EQ(result.err,
            "ZVBT40059-W The length of the directory name specified for the ejb.client.log.directory exceeds 180 "
            "bytes. The default value " +
                cwd +
                "\\logs will be used.\n"
                "ZVBT40051-W An invalid value was specified for the property. The default value (null) will be used. "
                "(property name = ejb.client.log.appid)\n");
}

TEST_F(ConfTest, PathListsAreSplitAndCheckedPieceByPiece) {
  const auto result = run_with("add.path=C:\\a\\;;C:\\b\\\\;C:\\c\nbatch.log.directory=C:\\l\n");
  EXPECT_NE(result.out.find("path=C:\\a\npath=C:\\b\\\npath=C:\\c\n"), std::string::npos) << result.out;
  const auto rejected = run_with("add.path=C:\\ok;C:\\" + std::string(258, 'p') + "\n");
  EXPECT_NE(rejected.out.find("load=-1"), std::string::npos);
  // Only the first message is compared, as the failed load of the system file is followed by
  // further text.
  EXPECT_EQ(rejected.err.substr(0, rejected.err.find('\n') + 1), "ZVBT40004-E path name is too long: add.path\n");
}

// Damaged or extreme input must neither stop the load nor disturb the lines after it. A lone
// carriage return does not end a line, so the second setting in that row belongs to the value of
// a, and the wait stays 0.
TEST_F(ConfTest, AwkwardFilesGiveOrdinaryResults) {
  struct row {
    std::string content;
    std::string wait;
  };
  const row rows[] = {
      {"batch.wait.server=7", "7"},                                      // no final line feed
      {std::string("batch.wait.server=7") + '\0' + "junk\nx=1\n", "7"},  // a NUL ends the line
      {"a=1\rbatch.wait.server=7\r", "0"},                               // CR-only: one line
      {std::string(20000, 'x') + "\nbatch.wait.server=3\r\n", "3"},      // a very long line
      {"\x01\xff\xfe binary\nbatch.wait.server=4\n", "4"},               // binary bytes
      {"batch.wait.server=" + std::string(20000, '9') + "\n", "0"},      // a huge number, cut in pieces
  };
  for (const auto& r : rows) {
    const auto result = run_with(r.content + "\nbatch.log.directory=C:\\l\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("wait=" + r.wait + " "), std::string::npos) << result.out.substr(0, 200);
  }
  // A directory that is too long has its own message, different from the one for a missing value,
  // but the same default.
  const auto long_directory = run_with("batch.log.directory=C:\\" + std::string(20000, 'd') + "\n");
  EXPECT_EQ(line_of(long_directory.out, "logdir"), log_default());
  EXPECT_EQ(long_directory.err,
            "ZVBT55039-W The length of the directory name specified for batch.log.directory "
            "exceeds 180 bytes. The default value " +
                log_default() + " will be used.\n");
}

}  // namespace
}  // namespace batch
