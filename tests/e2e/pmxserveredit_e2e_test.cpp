// pmxserveredit on an installed web server: adding, checking and deleting a
// server, its service, registry entries and configuration file, the audit
// records, bad command lines and registries, and the undo after a failure.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "sandbox.h"
#include "winenv/error.h"
#include "winenv/path.h"
#include "winenv/registry.h"

namespace {

using harness::run_result;
using harness::Sandbox;
namespace fs = std::filesystem;

// Adds, checks and deletes servers by running the installed pmxserveredit in a sandbox, then looks
// at the places where a server leaves traces: its folder below servers, its service key and its
// value in the server list. The fixture reads the sandbox's registry from the test process, while
// the tool changes it from its own. Successful runs are compared with exact contents; a failed Add
// must take back what it made and leave older folders, files and services alone. Tests that break
// the template put it back before they need a working Add.
const std::string tool = "webserver/admin/bin/pmxserveredit";
const std::string services = "SYSTEM\\CurrentControlSet\\Services\\";
const std::string server_list = "SOFTWARE\\VELMORA\\Velmora Web Server\\Services";
const std::string usage =
    "Usage: pmxserveredit {-add|-check|-delete} servername\n"
    " -add         : A server resource is added.\n"
    " -check       : A server resource is checked.\n"
    " -delete      : A server resource is deleted.\n"
    " servername   : The directory name which stores a resource.\n";

const winenv::RegistryKey hklm = winenv::RegistryKey::root(winenv::hive::local_machine);

// Gives the tests two views of one installation: root is the Windows form of the path, with
// forward slashes, as the tool prints it, and servers is the Unix path for looking at the files.
// value() and service_exists() report a missing key as nothing found, so that tests can expect its
// absence.
class ServerEditTest : public ::testing::Test {
 protected:
  // WINENV_ROOT has to be set before a test makes its first registry call, so that calls from this
  // process reach the sandbox's registry. The loop is needed because the tool writes its paths
  // with forward slashes in messages and configuration text.
  void SetUp() override {
    ::setenv("WINENV_ROOT", sandbox.root().c_str(), 1);
    root = winenv::to_windows_path(sandbox.prefix() + "/webserver");
    for (char& c : root) c = c == '\\' ? '/' : c;
    servers = sandbox.prefix() + "/webserver/servers";
  }
  run_result edit(const std::string& option, const std::string& name, const harness::run_options& options = {}) {
    return sandbox.run(tool, {option, name}, options);
  }
  // The value's data, or nullopt when the key or value is missing.
  std::optional<winenv::registry_value> value(const std::string& key, const std::string& name) {
    winenv::RegistryKey opened;
    winenv::registry_value read;
    if (winenv::reg_open_key(hklm, key, winenv::key_read, opened) != winenv::error_success ||
        winenv::reg_get_value(opened, name, read) != winenv::error_success) {
      return std::nullopt;
    }
    return read;
  }
  bool service_exists(const std::string& name) {
    winenv::RegistryKey opened;
    return winenv::reg_open_key(hklm, services + name, winenv::key_read, opened) == winenv::error_success;
  }
  std::string audit() const { return harness::read_file(sandbox.prefix() + "/common/lib/audit.log"); }
  // Replaces the installed template (a link shared with the stage).
  void write_template(const std::string& text) {
    const std::string path = sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org";
    fs::remove(path);
    sandbox.write_file(path, text);
  }

  Sandbox sandbox;
  std::string root;
  std::string servers;
};

TEST_F(ServerEditTest, BadCommandLinesPrintTheUsageAndTouchNothing) {
  // Options are matched exactly, so -Add and add are refused. The names include one that is empty
  // once trimmed, path separators, device names with and without an extension, control characters,
  // and the main server's name in other case or spacing. The \xa0 literal is split because a hex
  // escape takes in the hex digits that follow it and would swallow the 1.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-add"},
      {"-add", "a", "b"},
      {"-Add", "web1"},
      {"add", "web1"},
      {"-add", ""},
      {"-add", " . "},
      {"-add", ".."},
      {"-add", "a/b"},
      {"-add", "a\\b"},
      {"-add", "srv$1"},
      {"-add", "con"},
      {"-add", "LPT1.web"},
      {"-add", std::string(129, 's')},
      {"-add", "web\t1"},
      {"-add", "web\n1"},
      {"-add", "web\r1"},
      {"-add", "\vweb"},
      {"-add",
       "web\xa0"
       "1"},
      {"-add", "VelmoraWebServer"},
      {"-delete", "velmora webserver"},
      {"-check", " Velmora\tWebServer "},
  };
  for (const auto& arguments : cases) {
    const auto result = sandbox.run(tool, arguments);
    EXPECT_EQ(result.status, 1) << testing::PrintToString(arguments);
    EXPECT_EQ(result.err, usage);
  }
  EXPECT_TRUE(fs::is_empty(servers));
  EXPECT_FALSE(value(server_list, "web1"));
  EXPECT_EQ(audit(), "");
  // At 128 characters a name is still accepted; 129 were refused above.
  const std::string longest(128, 's');
  EXPECT_EQ(edit("-add", longest).status, 0);
  EXPECT_TRUE(service_exists(longest));
}

TEST_F(ServerEditTest, AddBuildsTheServerItsServiceAndItsRegistryEntries) {
  // The lines are placed to show which one is replaced: of two ErrorLog and two CustomLog lines at
  // the outer level the last one changes, and the lines inside the VirtualHost block stay. The
  // PMXTraceLogFile inside that block does not count as the server's own, so one is still added at
  // the end.
  write_template(
      "# sample\n"
      "PidFile logs/httpd.pid\n"
      "ErrorLog logs/first.log\n"
      "<VirtualHost *:8443>\n"
      "ErrorLog logs/secure.log\n"
      "PMXTraceLogFile logs/secure.trclog\n"
      "</VirtualHost>\n"
      "ErrorLog logs/last.log\n"
      "CustomLog logs/a.log common\n"
      "CustomLog logs/b.log common\n");
  // Spaces and dots at the ends are dropped, which gives the folder "web 1". The service name
  // loses the inner space as well and is web1.
  const auto result = edit("-add", "  web 1..");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "pmxserveredit: completed\n");

  const std::string s = root + "/servers/web 1";
  // The common start of the three piped log commands; ErrorLog continues it with 2.exe, the other
  // two with .exe. The backslashes before the inner quotes are part of the text in the file.
  const std::string rotate = "\"|\\\"\\\"" + root + "/sbin/rotatelogs";
  EXPECT_EQ(harness::read_file(servers + "/web 1/conf/rovedo.conf"),
            "# sample\n"
            "PidFile \"" +
                s +
                "/logs/httpd.pid\"\n"
                "ErrorLog logs/first.log\n"
                "<VirtualHost *:8443>\n"
                "        ErrorLog logs/secure.log\n"
                "        PMXTraceLogFile logs/secure.trclog\n"
                "</VirtualHost>\n"
                "ErrorLog " +
                rotate + "2.exe\\\" \\\"" + s +
                "/logs/error\\\" 8192 5\\\"\"\n"
                "CustomLog logs/a.log common\n"
                "CustomLog " +
                rotate + ".exe\\\" \\\"" + s +
                "/logs/access\\\" 86400 -fnum 8 -diff 540\\\"\" common\n"
                "PMXRequestLog " +
                rotate + ".exe\\\" \\\"" + s +
                "/logs/pmxrequest\\\" 86400 -fnum 8 -diff 540\\\"\"\n"
                "PMXTraceIdFile \"" +
                s +
                "/logs/pmx.trcid\"\n"
                "PMXTraceLogFile \"" +
                s + "/logs/pmx.trclog\"\n");
  EXPECT_TRUE(fs::is_directory(servers + "/web 1/logs"));

  // The service's program path has backslashes throughout, unlike the configuration text, so the
  // forward slashes of root are turned back.
  std::string image = "\"" + root + "\\rovedo.exe\" -k runservice";
  for (char& c : image) c = c == '/' ? '\\' : c;
  const struct {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  } expected[] = {
      {"ImagePath", winenv::reg_expand_sz, winenv::registry_string_data(image)},
      {"DisplayName", winenv::reg_sz, winenv::registry_string_data("web 1")},
      {"Type", winenv::reg_dword, winenv::registry_dword_data(0x10)},
      {"Start", winenv::reg_dword, winenv::registry_dword_data(3)},
      {"ErrorControl", winenv::reg_dword, winenv::registry_dword_data(1)},
      {"DependOnService", winenv::reg_multi_sz, winenv::registry_multi_string_data({"Tcpip", "Afd"})},
  };
  for (const auto& e : expected) {
    const auto read = value(services + "web1", e.name);
    ASSERT_TRUE(read) << e.name;
    EXPECT_EQ(read->type, e.type) << e.name;
    EXPECT_EQ(read->data, e.data) << e.name;
  }
  // The arguments are separated by newlines and closed with a single NUL, although the value's
  // type is REG_MULTI_SZ. The 9 extra bytes are 3 for -d and its newline, 4 for -f between two
  // newlines, 1 for the last newline and 1 for the NUL.
  const std::string args = "-d\n" + root + "\n-f\n" + s + "/conf/rovedo.conf\n";
  const auto config_args = value(services + "web1\\Parameters", "ConfigArgs");
  ASSERT_TRUE(config_args);
  EXPECT_EQ(config_args->type, winenv::reg_multi_sz);
  EXPECT_EQ(config_args->data.size(), root.size() + (s + "/conf/rovedo.conf").size() + 9);
  EXPECT_EQ(std::string(config_args->data.begin(), config_args->data.end()), args + '\0');
  // The list goes by the service name, web1, whereas the audit records below carry the folder
  // name, "web 1".
  const auto listed = value(server_list, "web1");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->type, winenv::reg_dword);
  EXPECT_EQ(listed->data, winenv::registry_dword_data(1));

  EXPECT_NE(
      audit().find("\"message_id\":\"ZVHS10601-I\",\"category\":\"ConfigurationAccess\",\"result\":\"Occurrence\","
                   "\"object\":\"web 1\",\"operation\":\"Add\",\"description\":\"root will now create the "
                   "environment of the Web server 'web 1' by using the pmxserveredit.\""),
      std::string::npos)
      << audit();
  EXPECT_NE(audit().find("\"message_id\":\"ZVHS10602-I\",\"category\":\"ConfigurationAccess\",\"result\":\"Success\","
                         "\"object\":\"web 1\",\"operation\":\"Add\",\"description\":\"root successfully created the "
                         "environment of the Web server 'web 1' by using the pmxserveredit.\""),
            std::string::npos);
}

TEST_F(ServerEditTest, CheckTellsACompleteServerFromABrokenOne) {
  ASSERT_EQ(edit("-add", "web1").status, 0);
  const auto complete = edit("-check", "web1");
  EXPECT_EQ(complete.status, 0);
  EXPECT_EQ(complete.err, "pmxserveredit: completed\n");

  // fs::remove can take away an empty folder, which logs still is after an Add. The check then
  // ends with status 5, yet its audit record says Success, because the check itself was carried
  // out.
  fs::remove(servers + "/web1/logs");
  const auto broken = edit("-check", "web1");
  EXPECT_EQ(broken.status, 5);
  EXPECT_EQ(broken.err, "pmxserveredit: uncompleted\n");
  EXPECT_NE(audit().find("\"message_id\":\"ZVHS10608-I\",\"category\":\"ConfigurationAccess\",\"result\":\"Success\","
                         "\"object\":\"web1\",\"operation\":\"Refer\",\"description\":\"root successfully checked"),
            std::string::npos);
  EXPECT_EQ(edit("-check", "never added").status, 5);

  // Start arguments that are not this server's: another root, or one byte more.
  ASSERT_EQ(edit("-add", "web2").status, 0);
  // This has the layout of the real value, newlines and a closing NUL, so the check has to fail on
  // the contents. The rest of web2 is intact.
  const auto other = winenv::registry_string_data("-d\nC:/elsewhere\n-f\nx\n");
  winenv::RegistryKey parameters;
  ASSERT_EQ(winenv::reg_open_key(hklm, services + "web2\\Parameters", winenv::key_all_access, parameters),
            winenv::error_success);
  ASSERT_EQ(winenv::reg_set_value(parameters, "ConfigArgs", winenv::reg_multi_sz, other.data(), other.size()),
            winenv::error_success);
  EXPECT_EQ(edit("-check", "web2").status, 5);
}

TEST_F(ServerEditTest, DeleteRemovesEverythingAndReportsAMissingService) {
  ASSERT_EQ(edit("-add", "web1").status, 0);
  sandbox.write_file(servers + "/web1/logs/2026/12/error.1", "x");
  const auto deleted = edit("-delete", "web1");
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.err, "pmxserveredit: completed\n");
  EXPECT_FALSE(fs::exists(servers + "/web1"));
  EXPECT_FALSE(service_exists("web1"));
  EXPECT_FALSE(value(server_list, "web1"));

  // This folder never had a service. Delete removes the folder all the same and reports the
  // missing service with status 4.
  sandbox.write_file(servers + "/lone/conf/rovedo.conf", "x");
  const auto lone = edit("-delete", "lone");
  EXPECT_EQ(lone.status, 4);
  EXPECT_EQ(lone.err,
            "pmxserveredit: Service delete failed\n"
            "OpenService: The specified service does not exist as an installed service.\n");
  EXPECT_FALSE(fs::exists(servers + "/lone"));
  EXPECT_NE(audit().find("\"message_id\":\"ZVHS10606-E\",\"category\":\"ConfigurationAccess\",\"result\":\"Failure\","
                         "\"object\":\"lone\",\"operation\":\"Delete\",\"description\":\"An attempt by root to delete "
                         "the environment of the Web server 'lone' by using the pmxserveredit has failed.\""),
            std::string::npos);
}

TEST_F(ServerEditTest, AReadOnlyFileInTheTreeIsKeptAndReported) {
  ASSERT_EQ(edit("-add", "web1").status, 0);
  const std::string locked = sandbox.write_file(servers + "/web1/logs/old/locked.log", "x");
  sandbox.write_file(servers + "/web1/logs/old/deep/free.log", "x");
  ::chmod(locked.c_str(), 0444);
  // On Linux a file's own mode does not stop unlink, so the refusal has to come from a check of
  // the missing write permission.
  const auto deleted = edit("-delete", "web1");
  EXPECT_EQ(deleted.status, 2);
  EXPECT_EQ(deleted.err, "pmxserveredit: cannot delete " + root +
                             "/servers/web1/logs/old/locked.log\n"
                             "unlink: Permission denied\n");
  // One file that cannot go does not stop the rest: the folder deep beside it, the conf folder and
  // the service are removed, and the folders above the file remain with it.
  EXPECT_TRUE(fs::exists(locked));
  EXPECT_FALSE(fs::exists(servers + "/web1/logs/old/deep"));
  EXPECT_FALSE(fs::exists(servers + "/web1/conf"));
  EXPECT_FALSE(service_exists("web1"));
}

// Each failure of Add leaves no directory, service or server-list value of
// its own, and keeps what was there before.
TEST_F(ServerEditTest, AFailedAddTakesBackWhatItMadeAndKeepsTheRest) {
  // A second, complete server is there throughout, so an undo that reached too far would be
  // noticed.
  ASSERT_EQ(edit("-add", "keep").status, 0);
  const std::string installed_template = harness::read_file(sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org");
  const std::string template_path = root + "/admin/bin/rovedo.conf.org";
  // In the second row "Listen 80" and its newline take bytes 0 to 9, so the NUL is at offset 10;
  // the length 12 is passed because the literal alone would end there. The last row puts a folder
  // where the configuration file belongs, so the rename onto it fails. That folder was there
  // before the run, which is why it is listed in kept.
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string error;
    std::vector<std::string> kept;  // below servers/web1
  } cases[] = {
      {"no template",
       [&] { fs::remove(sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org"); },
       "pmxserveredit: cannot open " + template_path + "\nfopen: No such file or directory\n",
       {}},
      {"a template that is no text",
       [&] { write_template(std::string("Listen 80\n\0\x01", 12)); },
       "pmxserveredit: cannot read " + template_path +
           "\nconf_read: not configuration text (a NUL byte at offset 10)\n",
       {}},
      {"a template that is a folder",
       [&] {
         fs::remove(sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org");
         fs::create_directory(sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org");
       },
       "pmxserveredit: cannot open " + template_path + "\nfopen: Permission denied\n",
       {}},
      {"a configuration file that cannot be made",
       [&] { fs::create_directories(servers + "/web1/conf/rovedo.conf"); },
       "pmxserveredit: cannot write " + root + "/servers/web1/conf/rovedo.conf\nrename: Access is denied.\n",
       {"conf/rovedo.conf"}},
  };
  for (const auto& c : cases) {
    c.arrange();
    const auto result = edit("-add", "web1");
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(result.err, c.error) << c.what;
    EXPECT_FALSE(service_exists("web1")) << c.what;
    EXPECT_FALSE(value(server_list, "web1")) << c.what;
    for (const auto& path : c.kept) EXPECT_TRUE(fs::exists(servers + "/web1/" + path)) << c.what;
    // With nothing kept, web1 was made by the failed run and must be gone. Otherwise web1 was
    // there before, and it is the logs folder that the run must not leave behind.
    EXPECT_FALSE(fs::exists(servers + (c.kept.empty() ? "/web1" : "/web1/logs"))) << c.what;
    EXPECT_TRUE(service_exists("keep")) << c.what;
    EXPECT_TRUE(value(server_list, "keep")) << c.what;
    EXPECT_TRUE(fs::exists(servers + "/keep/conf/rovedo.conf")) << c.what;
    // The next case starts from the installed template again.
    fs::remove_all(sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org");
    write_template(installed_template);
    fs::remove_all(servers + "/web1");
  }
  EXPECT_NE(audit().find("\"message_id\":\"ZVHS10603-E\""), std::string::npos);

  // A servers folder that cannot hold the server.
  fs::remove_all(servers);
  // Done last because it destroys the servers folder, the server keep included. With a plain file
  // in its place, creating web1 below it fails.
  sandbox.write_file(servers, "not a folder");
  const auto result = edit("-add", "web1");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "pmxserveredit: cannot create " + root + "/servers/web1\nmkdir: No such file or directory\n");
  EXPECT_FALSE(service_exists("web1"));
  EXPECT_FALSE(value(server_list, "web1"));
}

TEST_F(ServerEditTest, AFullDiskKeepsTheOldConfigurationAndLeavesNoPartialFile) {
  const std::string disk = sandbox.top() + "/small";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs";
  fs::create_directories(servers + "/web1");
  // web1 and its conf link exist before the run, so the undo may remove the logs folder but must
  // not touch these.
  fs::create_directory_symlink(disk, servers + "/web1/conf");
  std::string big;
  for (int i = 0; i < 1200; ++i) big += "Header set X-Test-" + std::to_string(i) + " value\n";
  write_template(big);  // about 34 KiB: the new file cannot fit beside the old one and the filler
  sandbox.write_file(disk + "/rovedo.conf", "ServerName old\n");
  // Of the 64 KiB the filler takes 40, which leaves less than 24 KiB for a new file of more than
  // 33,000 bytes.
  sandbox.write_file(disk + "/filler", std::string(40 * 1024, 'f'));
  const auto result = edit("-add", "web1");
  const std::string after = harness::read_file(disk + "/rovedo.conf");
  std::vector<std::string> names;
  // The names are collected before the unmount, after which the folder would be empty. Iteration
  // order is not fixed, so they are sorted before the comparison.
  for (const auto& entry : fs::directory_iterator(disk)) names.push_back(entry.path().filename().string());
  ::umount(disk.c_str());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("pmxserveredit: cannot write " + root + "/servers/web1/conf/rovedo.conf\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  EXPECT_TRUE(after == "ServerName old\n") << after.substr(0, 200);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "rovedo.conf"}));
  EXPECT_FALSE(fs::exists(servers + "/web1/logs"));
  EXPECT_FALSE(service_exists("web1"));
  EXPECT_FALSE(value(server_list, "web1"));
}

TEST_F(ServerEditTest, ExistingFoldersAreUsedAndKeptWhenALaterStepFails) {
  fs::create_directories(servers + "/web1/logs");
  sandbox.write_file(servers + "/web1/logs/old.log", "x");
  const std::string installed_template = harness::read_file(sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org");
  // Without the template Add has to fail. The logs folder was there before and stays with its
  // file, whereas a conf folder made by this run must go.
  fs::remove(sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org");
  EXPECT_EQ(edit("-add", "web1").status, 2);
  EXPECT_EQ(harness::read_file(servers + "/web1/logs/old.log"), "x");
  EXPECT_FALSE(fs::exists(servers + "/web1/conf")) << "made by the failed run";

  write_template(installed_template);
  ASSERT_EQ(edit("-add", "web1").status, 0);
  EXPECT_EQ(harness::read_file(servers + "/web1/logs/old.log"), "x");
  EXPECT_EQ(edit("-check", "web1").status, 0);
}

TEST_F(ServerEditTest, AServiceOfTheSameNameInAnotherCaseStopsTheAdd) {
  ASSERT_EQ(edit("-add", "Web1").status, 0);
  // Service names match in any case, but folder names on this file system do not, so web1 could
  // get a folder of its own beside Web1. The conflict must leave no such folder, and Web1 must
  // stay complete.
  const auto result = edit("-add", "web1");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.err, "pmxserveredit: Service add failed\nCreateService: The specified service already exists.\n");
  EXPECT_FALSE(fs::exists(servers + "/web1"));
  EXPECT_TRUE(fs::exists(servers + "/Web1/conf/rovedo.conf"));
  EXPECT_EQ(edit("-check", "Web1").status, 0);
  EXPECT_TRUE(value(server_list, "Web1"));
}

TEST_F(ServerEditTest, ARegistryThatCannotBeWrittenOrReadStopsBeforeAnyFolder) {
  harness::run_options user;
  user.as_unprivileged_user = true;
  ASSERT_EQ(edit("-add", "web1").status, 0);  // the registry exists; the other account may only read it
  // The service manager is opened before any folder is made, so an account without write access
  // leaves nothing behind.
  const auto denied = edit("-add", "web2", user);
  EXPECT_EQ(denied.status, 4);
  EXPECT_EQ(denied.err, "pmxserveredit: Service add failed\nOpenSCManager: Access is denied.\n");
  EXPECT_FALSE(fs::exists(servers + "/web2"));
  EXPECT_EQ(edit("-check", "web1", user).status, 0);

  // The -wal and -shm files are SQLite's side files. Left in place, they could supply pages of the
  // old database and hide the damage written below.
  fs::remove(sandbox.root() + "/registry.db-wal");
  fs::remove(sandbox.root() + "/registry.db-shm");
  std::ofstream(sandbox.root() + "/registry.db", std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  const std::string damaged = "The structure of one of the files containing registry data is corrupted.";
  const auto added = edit("-add", "web3");
  EXPECT_EQ(added.status, 4);
  EXPECT_EQ(added.err, "pmxserveredit: Service add failed\nOpenSCManager: " + damaged + "\n");
  EXPECT_FALSE(fs::exists(servers + "/web3"));
  const auto checked = edit("-check", "web1");
  // An unreadable registry gives status 6, not 5, so damage is not mistaken for an incomplete
  // server.
  EXPECT_EQ(checked.status, 6);
  EXPECT_EQ(checked.err, damaged + ": RegOpenKeyEx HKLM\\System\\CurrentControlSet\\Services\\web1\\Parameters\n");
}

TEST_F(ServerEditTest, PathsLongerThan511CharactersAreRefusedBeforeAnythingIsMade) {
  // The program finds its server root from where it lies: a copy deep down.
  std::string deep = sandbox.work();
  while (deep.size() < 400) deep += "/" + std::string(40, 'd');
  // deep is now 400 to 440 characters long, given a shorter work folder. The drive letter and
  // colon, /webserver, /servers/ and /conf/rovedo.conf add 38, and then comes the name: 100
  // characters make at least 538, over the limit of 511, while "short" makes at most 483 and is
  // accepted at the end.
  fs::create_directories(deep + "/webserver/admin/bin");
  fs::create_directories(deep + "/webserver/servers");
  fs::copy_file(sandbox.prefix() + "/" + tool, deep + "/webserver/admin/bin/pmxserveredit");
  fs::copy_file(sandbox.prefix() + "/webserver/admin/bin/rovedo.conf.org",
                deep + "/webserver/admin/bin/rovedo.conf.org");
  const std::string name(100, 'n');
  const auto result = sandbox.run(deep + "/webserver/admin/bin/pmxserveredit", {"-add", name});
  EXPECT_EQ(result.status, 2);
  std::string deep_root = winenv::to_windows_path(deep + "/webserver");
  for (char& c : deep_root) c = c == '\\' ? '/' : c;
  EXPECT_EQ(result.err, "pmxserveredit: cannot create " + deep_root + "/servers/" + name +
                            "/conf/rovedo.conf\npath: File name too long\n");
  EXPECT_FALSE(service_exists(name));
  EXPECT_TRUE(fs::is_empty(deep + "/webserver/servers"));
  EXPECT_EQ(sandbox.run(deep + "/webserver/admin/bin/pmxserveredit", {"-add", "short"}).status, 0);
}

TEST_F(ServerEditTest, TheProgramExportsItsDirectoryEnumeration) {
  if (::access("/usr/bin/nm", X_OK) != 0) GTEST_SKIP() << "no nm to read the symbol table";
  // nm marks a defined function with T. The space before a name and the newline after it make the
  // match exact, so pmx_opendir cannot pass for opendir in the last check. An exported opendir
  // would take the place of the C library's own for the libraries in the process.
  const auto symbols = harness::run_program("/usr/bin/nm", {"-D", "--defined-only", sandbox.prefix() + "/" + tool}, {});
  for (const char* name : {" T pmx_opendir\n", " T pmx_readdir\n", " T pmx_closedir\n"}) {
    EXPECT_NE(symbols.out.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(symbols.out.find(" T opendir\n"), std::string::npos);
}

// A link planted where Add writes the configuration file is refused: the file
// it names stays as it was, and nothing of the failed Add stays behind.
TEST_F(ServerEditTest, AddNeverWritesThroughALinkAtTheConfigurationFile) {
  const std::string victim = sandbox.write_file(sandbox.work() + "/victim.conf", "ServerName victim\n");
  // The dangling link is a case of its own: an open that followed it would create absent.conf,
  // where the other link would lead to the victim being overwritten.
  const struct {
    const char* what;
    std::string target;
  } links[] = {{"a link to a file", victim}, {"a dangling link", sandbox.work() + "/absent.conf"}};
  for (const auto& link : links) {
    fs::create_directories(servers + "/web1/conf");
    fs::create_symlink(link.target, servers + "/web1/conf/rovedo.conf");
    const auto result = edit("-add", "web1");
    EXPECT_EQ(result.status, 2) << link.what;
    EXPECT_EQ(result.err, "pmxserveredit: cannot open " + root +
                              "/servers/web1/conf/rovedo.conf\nfopen: Too many levels of symbolic links\n")
        << link.what;
    EXPECT_EQ(harness::read_file(victim), "ServerName victim\n") << link.what;
    EXPECT_FALSE(fs::exists(sandbox.work() + "/absent.conf")) << link.what;
    EXPECT_TRUE(fs::is_symlink(servers + "/web1/conf/rovedo.conf")) << link.what;
    EXPECT_FALSE(service_exists("web1")) << link.what;
    EXPECT_FALSE(value(server_list, "web1")) << link.what;
    fs::remove_all(servers + "/web1");
  }
}

// Service and server-list names are the server's name without whitespace and
// compare in any case: Delete finds the folder the same way, or refuses
// before it changes anything.
TEST_F(ServerEditTest, DeleteFindsTheFolderInAnyCaseAsItFindsTheService) {
  // The pairs differ in case alone, in case with the space kept, and in case with the space left
  // out, so WEB6 has to find the folder "web 6".
  for (const auto& [added, deleted] :
       std::vector<std::pair<std::string, std::string>>{{"Web3", "WEB3"}, {"web 4", "Web 4"}, {"web 6", "WEB6"}}) {
    std::string service = added;
    service.erase(std::remove(service.begin(), service.end(), ' '), service.end());
    ASSERT_EQ(edit("-add", added).status, 0) << added;
    ASSERT_TRUE(service_exists(service)) << added;
    const auto result = edit("-delete", deleted);
    EXPECT_EQ(result.status, 0) << deleted << ": " << result.err;
    EXPECT_EQ(result.err, "pmxserveredit: completed\n") << deleted;
    EXPECT_FALSE(fs::exists(servers + "/" + added)) << deleted;
    EXPECT_FALSE(service_exists(service)) << deleted;
    EXPECT_FALSE(value(server_list, service)) << deleted;
  }

  ASSERT_EQ(edit("-add", "Web5").status, 0);
  // web5 is a bare folder without a service. WEB5 matches neither folder exactly, so Delete cannot
  // choose between Web5 and web5 and changes nothing. The exact name Web5 settles it further down,
  // and web5 remains.
  fs::create_directories(servers + "/web5/logs");
  const auto ambiguous = edit("-delete", "WEB5");
  EXPECT_EQ(ambiguous.status, 2);
  EXPECT_EQ(ambiguous.err, "pmxserveredit: cannot delete " + root +
                               "/servers/WEB5\nfind: more than one folder carries this server's name: Web5, web5\n");
  EXPECT_TRUE(service_exists("Web5"));
  EXPECT_TRUE(value(server_list, "Web5"));
  EXPECT_TRUE(fs::exists(servers + "/Web5/conf/rovedo.conf"));
  EXPECT_TRUE(fs::exists(servers + "/web5/logs"));
  EXPECT_EQ(edit("-delete", "Web5").status, 0);
  EXPECT_FALSE(fs::exists(servers + "/Web5"));
  EXPECT_TRUE(fs::exists(servers + "/web5"));
}

}  // namespace
