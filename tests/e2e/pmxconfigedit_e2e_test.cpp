// pmxconfigedit on an installed web server: instruction files, the output
// file, the backup, the audit records, bad input, files that are not what
// they should be, memory running out, a rewrite that fails half way, and
// runs at the same time.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "sandbox.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/lock.h"
#include "winenv/path.h"

namespace {

using harness::run_result;
using harness::Sandbox;

// Runs pmxconfigedit as a separate process against a sandboxed web server and judges it by exit
// status, error text and the files it leaves. The fixture puts a small configuration file in place
// before each test; edit() writes an instruction file into the work folder and starts the tool.
// Later tests replace the configuration, put folders, links or locks in the way, limit memory or
// disk space, or start two runs together. Where a run fails, the configuration must still hold its
// old text.
const std::string tool = "webserver/admin/bin/pmxconfigedit";
// The inner Listen is indented by four spaces, whereas the tool writes eight when it rewrites the
// file. Comparing a file with this text therefore detects even a rewrite that changed no
// directive.
const std::string sample = "Listen 80\nServerName localhost\n<VirtualHost *:8080>\n    Listen 8080\n</VirtualHost>\n";

// GoogleTest builds a new fixture object, and with it a new Sandbox, for each test. Runs within
// one test share the sandbox, so the audit log and backup of an earlier run are still there for a
// later one.
class ConfigEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conf = sandbox.prefix() + "/webserver/conf/rovedo.conf";
    sandbox.write_file(conf, sample);
  }
  // Overwrites in.txt on each call, so calls may follow each other but must not overlap; tests
  // with two runs at once write their own instruction files. The extra argument is the optional
  // output file; without it the values go to out.txt in the work folder.
  run_result edit(const std::string& instructions, std::vector<std::string> extra = {},
                  const harness::run_options& options = {}) {
    sandbox.write_file(sandbox.work() + "/in.txt", instructions);
    std::vector<std::string> arguments{"VelmoraWebServer", "in.txt"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return sandbox.run(tool, arguments, options);
  }
  std::string read(const std::string& path) const { return harness::read_file(path); }
  std::string audit() const { return read(sandbox.prefix() + "/common/lib/audit.log"); }
  bool exists(const std::string& path) const { return std::filesystem::exists(path); }
  Sandbox sandbox;
  std::string conf;
};

TEST_F(ConfigEditTest, ViewingWritesValuesAndTouchesNothing) {
  const auto result = edit("-view\nListen\nServerName\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "pmxconfigedit: completed\n");
  EXPECT_EQ(read(sandbox.work() + "/out.txt"), "Listen=80\nServerName=localhost\n");
  EXPECT_EQ(read(conf), sample);
  EXPECT_FALSE(exists(conf + ".bak"));
  EXPECT_NE(
      audit().find("\"message_id\":\"ZVHS10504-I\",\"category\":\"ConfigurationAccess\",\"result\":"
                   "\"Occurrence\",\"object\":\"rovedo.conf\",\"operation\":\"Refer\",\"description\":\"root will "
                   "now reference the rovedo.conf file of the Web server 'VelmoraWebServer'.\""),
      std::string::npos)
      << audit();
  EXPECT_NE(audit().find("\"description\":\"root referenced the rovedo.conf file of the Web server "
                         "'VelmoraWebServer' successfully.\""),
            std::string::npos);
}

TEST_F(ConfigEditTest, EditsAreSeenByViewsAndKeptWithABackup) {
  // The sections act in order: LogFormat common is added, deleting Foo finds nothing, Listen 80
  // becomes 8081, and the views then show both changes. The Listen 8080 inside the VirtualHost
  // block is neither edited nor viewed.
  const auto result =
      edit("-defaultadd\nLogFormat=common\n-delete\nFoo=\n-edit\nListen=80\n8081\n-view\nListen\nLogFormat\n",
           {"values.txt"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read(sandbox.work() + "/values.txt"), "Listen=8081\nLogFormat=\"%h %l %u %t \\\"%r\\\" %>s %b\" common\n");
  EXPECT_EQ(read(conf + ".bak"), sample);
  EXPECT_EQ(read(conf),
            "Listen 8081\nServerName localhost\n<VirtualHost *:8080>\n        Listen 8080\n</VirtualHost>\n"
            "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b\" common\n");
  EXPECT_NE(audit().find("\"message_id\":\"ZVHS10502-I\""), std::string::npos);
  EXPECT_NE(audit().find("root updated the rovedo.conf file"), std::string::npos);
}

// Instructions by value on one name follow each other in one file: each sees
// what the ones before it changed, however the value is quoted or spaced.
TEST_F(ConfigEditTest, InstructionsByValueSeeTheChangesBeforeThem) {
  sandbox.write_file(conf,
                     "Listen 8001\nCustomLog \"logs/a.log\" common\nListen 8002\nCustomLog \"logs/b.log\" common\n"
                     "<VirtualHost *:8001>\n    Listen 8002\n</VirtualHost>\n");
  // Traced in order: the deletes remove the outer Listen 8002 and the b.log line, although its
  // name and quoting are written differently here. Listen 8001 becomes 9001 and then 9002, so the
  // next edit of 8001 finds nothing, and neither does the edit of 8002. The a.log line becomes
  // a2.log and then x. The last edit, written COMMON, matches nothing and adds no line. The Listen
  // 8002 inside the VirtualHost block stays as it is.
  const auto result = edit(
      "-delete\nListen=8002\ncustomlog='logs/b.log'  common\n"
      "-edit\nListen=8001\n9001\nlisten=9001\n9002\nListen=8001\n7\nListen=8002\n1\n"
      "CustomLog=logs/a.log common\n\"logs/a2.log\" common\nCustomLog='logs/a2.log' common\nx\n"
      "CustomLog=logs/a.log COMMON\ny\n-view\nListen\nCustomLog\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read(sandbox.work() + "/out.txt"), "Listen=9002\nCustomLog=x\n");
  EXPECT_EQ(read(conf), "Listen 9002\nCustomLog x\n<VirtualHost *:8001>\n        Listen 8002\n</VirtualHost>\n");
}

TEST_F(ConfigEditTest, TheMainServerHasSeveralSpellingsAndOthersLiveUnderServers) {
  // Letter case, a space inside the name, leading spaces and trailing dots or spaces are ignored
  // when the main server is recognised.
  for (const char* name : {"velmorawebserver", "Velmora WebServer", "  VelmoraWebServer.. "}) {
    sandbox.write_file(sandbox.work() + "/in.txt", "-view\nServerName\n");
    const auto result = sandbox.run(tool, {name, "in.txt"});
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
  }
  const std::string other = sandbox.prefix() + "/webserver/servers/shop 1/conf/rovedo.conf";
  sandbox.write_file(other, "ServerName shop\n");
  sandbox.write_file(sandbox.work() + "/in.txt", "-view\nServerName\n");
  EXPECT_EQ(sandbox.run(tool, {"shop 1", "in.txt"}).status, 0);
  EXPECT_EQ(read(sandbox.work() + "/out.txt"), "ServerName=shop\n");
}

TEST_F(ConfigEditTest, MalformedInstructionsChangeNothing) {
  // In turn: a keyword with a trailing space, an edit without its new-value line, a name before a
  // keyword, a delete without an equals sign, one with an empty name, an unknown default, an empty
  // name to view, and -defaultadd after -delete. EditsAreSeenByViewsAndKeptWithABackup has the
  // last two sections the other way round and succeeds, so their order is part of the format.
  const std::vector<std::string> cases = {"-view \nListen\n", "-edit\nListen=80\n",
                                          "Listen\n",         "-delete\nnoequals\n",
                                          "-delete\n=80\n",   "-defaultadd\nLogFormat=fancy\n",
                                          "-view\n\n",        "-delete\nA=1\n-defaultadd\nLogFormat=common\n"};
  for (const auto& instructions : cases) {
    const auto result = edit(instructions);
    if (instructions == cases[0]) {
      EXPECT_EQ(audit(), "") << "\"-view \" is no keyword";
    }
    EXPECT_EQ(result.status, 4) << instructions;
    EXPECT_EQ(result.err, "pmxconfigedit: infile format error\n") << instructions;
    EXPECT_EQ(read(conf), sample) << instructions;
    EXPECT_FALSE(exists(conf + ".bak")) << instructions;
  }
}

TEST_F(ConfigEditTest, UsageAndFileErrors) {
  // No in.txt has been written yet, so status 1 rather than 2 also shows that the arguments are
  // judged before a file is opened. The rows cover wrong argument counts, a dollar sign, the
  // parent folder, a name of 129 characters, and the Windows device names con and aux.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{},
                                                                     {"VelmoraWebServer"},
                                                                     {"a", "b", "c", "d"},
                                                                     {"srv$1", "in.txt"},
                                                                     {"..", "in.txt"},
                                                                     {std::string(129, 's'), "in.txt"},
                                                                     {"VelmoraWebServer", "con.txt"},
                                                                     {"VelmoraWebServer", "in.txt", "aux"}}) {
    const auto result = sandbox.run(tool, arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Usage: pmxconfigedit servername infile [outfile]\n");
  }
  const auto missing = sandbox.run(tool, {"VelmoraWebServer", "absent.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "pmxconfigedit: cannot open absent.txt\nfopen: No such file or directory\n");
  EXPECT_EQ(audit(), "");
  const auto empty = edit("");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, "pmxconfigedit: completed\n");
  EXPECT_EQ(audit(), "");
}

TEST_F(ConfigEditTest, WithoutTheAuditLibraryTheToolStillRuns) {
  // A missing library is tolerated, in contrast to one that is present but lacks its factory,
  // which the next test shows to be fatal.
  std::filesystem::remove(sandbox.prefix() + "/common/lib/auditlog.dll");
  EXPECT_EQ(edit("-view\nListen\n").status, 0);
}

TEST_F(ConfigEditTest, AnAuditLibraryWithoutItsFactoryStopsTheTool) {
  // Removed first: the installed file is a link shared with the stage.
  std::filesystem::remove(sandbox.prefix() + "/common/lib/auditlog.dll");
  std::filesystem::copy_file(FAKE_AUDITLOG_NOFACTORY_DLL, sandbox.prefix() + "/common/lib/auditlog.dll");
  const auto result = edit("-view\nListen\n");
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(result.err,
            "(OS 127)The specified procedure could not be found.: An attempt to acquire the address of the audit log "
            "function has failed.\n");
  EXPECT_FALSE(exists(sandbox.work() + "/out.txt"));
}

TEST_F(ConfigEditTest, RepeatedRewritesLoseNothing) {
  const std::string x8191 = "Header " + std::string(8184, 'x');
  // The NUL row passes its length, 38, because a string built from the literal alone would end at
  // the NUL: the first line takes 11 bytes and the second 27. In x8191, "Header " gives 7
  // characters and the filler 8184.
  const struct {
    const char* what;
    std::string original;
    std::string rewritten;
  } rows[] = {
      {"a doubled final backslash", "AddType text/plain .txt \\\\\nServerName www.example.com\n",
       "AddType text/plain .txt \\\\\nServerName www.example.com\n"},
      {"a line of exactly 8191 characters", x8191 + "\nServerName www.example.com\n",
       x8191 + "\nServerName www.example.com\n"},
      {"a NUL byte", std::string("Header a\0b\nServerName www.example.com\n", 38),
       std::string("Header a\0b\nServerName www.example.com\n", 38)},
      {"a byte-order mark", "\xEF\xBB\xBFListen 80\nServerName www.example.com\n",
       "\xEF\xBB\xBFListen 80\nServerName www.example.com\n"},
  };
  for (const auto& row : rows) {
    sandbox.write_file(conf, row.original);
    // Deleting Foo matches nothing but still causes a rewrite and a backup. Each run starts from
    // the output of the one before, so small losses add up: a backslash dropped in run 1 would be
    // missing from the backup of run 2.
    for (int run = 1; run <= 3; ++run) {
      const auto result = edit("-delete\nFoo=\n-view\nServerName\n");
      EXPECT_EQ(result.status, 0) << row.what << ": " << result.err;
      EXPECT_EQ(read(sandbox.work() + "/out.txt"), "ServerName=www.example.com\n") << row.what << " run " << run;
      EXPECT_TRUE(read(conf) == row.rewritten) << row.what << " run " << run;
      EXPECT_TRUE(read(conf + ".bak") == (run == 1 ? row.original : row.rewritten)) << row.what << " run " << run;
    }
  }
}

TEST_F(ConfigEditTest, MemoryRunningOutIsReportedAndChangesNothing) {
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer reserves terabytes of shadow memory at start: a
  // sanitized program cannot start under an address-space limit at all.
  GTEST_SKIP() << "an address-space limit cannot hold a sanitized program";
#endif
  // 64 MB of edits that each add a directive, in 128 MB of address space:
  // the instructions and the directives they add cannot both be held.
  std::string instructions = "-edit\n";
  const std::string args(8000, 'a');
  // An empty value after the equals sign asks for a new directive, so nothing has to match. 8000
  // edits of 8000 characters give 64,000,000 bytes of arguments.
  for (int i = 0; i < 8000; ++i) instructions += "Name" + std::to_string(i) + "=\n" + args + "\n";
  instructions += "-view\nListen\n";
  sandbox.write_file(sandbox.work() + "/in.txt", instructions);
  // prlimit sets the limit, 128 * 1024 * 1024 = 134217728 bytes, and then becomes the tool, so the
  // status and error text are the tool's own. The tool is given by its full path because prlimit
  // looks it up, not the sandbox.
  const auto result =
      sandbox.run("/usr/bin/prlimit", {"--as=134217728", sandbox.prefix() + "/" + tool, "VelmoraWebServer", "in.txt"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.err, "pmxconfigedit: malloc failed\n");
  EXPECT_NE(audit().find("ZVHS10503-E"), std::string::npos) << audit();
  EXPECT_EQ(read(conf), sample);
  EXPECT_FALSE(exists(conf + ".bak"));
  EXPECT_FALSE(exists(sandbox.work() + "/out.txt"));
}

TEST_F(ConfigEditTest, ManyViewedValuesAreWrittenWhole) {
  // About 30 MB of viewed values: more than is held in memory at once.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "Listen " + std::to_string(10000 + i) + "\n";
  sandbox.write_file(conf, many);
  std::string instructions = "-view\n";
  for (int i = 0; i < 2500; ++i) instructions += "Listen\n";
  // One view yields 1000 lines of 13 bytes, such as Listen=10000 and its newline, or 13,000 bytes;
  // 2500 views give 32,500,000.
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "Listen=" + std::to_string(10000 + i) + "\n";
  const auto result = edit(instructions);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string out = read(sandbox.work() + "/out.txt");
  ASSERT_EQ(out.size(), expected.size() * 2500);
  for (std::size_t at = 0; at < out.size(); at += expected.size()) {
    ASSERT_TRUE(out.compare(at, expected.size(), expected) == 0) << "at " << at;
  }
}

TEST_F(ConfigEditTest, AFolderWhereAFileBelongsIsAnOpenFailure) {
  std::filesystem::create_directory(sandbox.work() + "/folder");
  const std::string conf_folder = sandbox.prefix() + "/webserver/servers/odd/conf/rovedo.conf";
  std::filesystem::create_directories(conf_folder);
  sandbox.write_file(sandbox.work() + "/in.txt", "-delete\nFoo=\n-view\nListen\n");
  // A folder takes the place of the instruction file, the configuration and the output file in
  // turn. The error repeats a path from the command line as it was typed, but gives the path that
  // the tool built itself in full, with a drive letter.
  const struct {
    std::vector<std::string> arguments;
    std::string path;
  } rows[] = {
      {{"VelmoraWebServer", "folder"}, "folder"},
      {{"odd", "in.txt"}, "Z:" + conf_folder},
      {{"VelmoraWebServer", "in.txt", "folder"}, "folder"},
  };
  for (const auto& row : rows) {
    const auto result = sandbox.run(tool, row.arguments);
    EXPECT_EQ(result.status, 2) << row.path;
    EXPECT_EQ(result.err, "pmxconfigedit: cannot open " + row.path + "\nfopen: Permission denied\n");
  }
  // The third row asks for a delete too, so an output file that cannot be opened must be noticed
  // before the configuration is rewritten.
  EXPECT_EQ(read(conf), sample);
}

TEST_F(ConfigEditTest, TheRewriteKeepsAccessAndLinksAndLeavesNothingBehind) {
  const std::string real = sandbox.prefix() + "/webserver/real";
  std::filesystem::create_directories(real);
  std::filesystem::remove(conf);
  sandbox.write_file(real + "/rovedo.conf", sample);
  // From here on conf is a link, and the real file lies in another folder. The rewrite must land
  // in the real file, whereas the backup goes beside the link.
  std::filesystem::create_symlink(real + "/rovedo.conf", conf);
  ASSERT_EQ(::chown((real + "/rovedo.conf").c_str(), harness::unprivileged_id, harness::unprivileged_id), 0);
  ASSERT_EQ(::chmod((real + "/rovedo.conf").c_str(), 0640), 0);
  ASSERT_TRUE(winenv::set_file_attributes(winenv::to_windows_path(real + "/rovedo.conf"), winenv::attribute_hidden));
  // What a killed run leaves, and a link planted where the backup is built.
  sandbox.write_file(real + "/rovedo.conf.tmp", "half written");
  const std::string victim = sandbox.write_file(sandbox.work() + "/victim", "untouched");
  std::filesystem::create_symlink(victim, conf + ".bak.tmp");

  const auto result = edit("-edit\nListen=80\n8081\n");
  ASSERT_EQ(result.status, 0) << result.err;
  // A rename onto conf itself would have replaced the link with a plain file and left the real one
  // unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(conf));
  EXPECT_EQ(read(real + "/rovedo.conf").substr(0, 12), "Listen 8081\n");
  EXPECT_EQ(read(conf + ".bak"), sample);
  EXPECT_EQ(read(victim), "untouched");
  // The backup is held to the same access as the configuration, since looser access would open the
  // same contents to other accounts.
  for (const std::string& path : {real + "/rovedo.conf", conf + ".bak"}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << path;
    EXPECT_EQ(st.st_uid, harness::unprivileged_id) << path;
    EXPECT_EQ(st.st_gid, harness::unprivileged_id) << path;
    EXPECT_EQ(winenv::get_file_attributes(winenv::to_windows_path(path)), winenv::attribute_hidden) << path;
  }
  // Both folders are searched, because the half-written file lies beside the real configuration
  // and the planted link beside the backup.
  for (const std::string& folder : {real, sandbox.prefix() + "/webserver/conf"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(ConfigEditTest, ARewriteThatCannotReplaceTheFileLeavesItAsItWas) {
  // A running server holds a lock on its configuration file.
  winenv::File held = winenv::open_file(winenv::to_windows_path(conf), winenv::generic_read, winenv::share_read,
                                        winenv::disposition::open_existing);
  // A lock on one byte is enough to make the replacement fail. held must stay open for as long as
  // the tool runs.
  ASSERT_TRUE(winenv::lock_file(held, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately));
  const auto result = edit("-edit\nListen=80\n8081\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.rfind("pmxconfigedit: cannot write Z:" + sandbox.prefix() + "/webserver/conf/rovedo.conf\n", 0),
            0u)
      << result.err;
  EXPECT_NE(result.err.find("rename: The process cannot access the file because it is being used by another process."),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read(conf), sample);
  // The backup is complete although the rewrite failed, because it is made before the replacement
  // is tried.
  EXPECT_EQ(read(conf + ".bak"), sample);
  EXPECT_NE(audit().find("ZVHS10503-E"), std::string::npos);
}

TEST_F(ConfigEditTest, AFullDiskDuringTheRewriteLeavesTheFileAsItWas) {
  const std::string disk = sandbox.top() + "/small";
  std::filesystem::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs";
  const std::string server = sandbox.prefix() + "/webserver/servers/full";
  std::filesystem::create_directories(server);
  std::filesystem::create_directory_symlink(disk, server + "/conf");
  // A configuration file of about 16 KiB and filler in 64 KiB: room for the
  // backup, not for the rewritten file as well.
  std::string big;
  for (int i = 0; i < 560; ++i) big += "Header set X-Test-" + std::to_string(i) + " value\n";
  sandbox.write_file(disk + "/rovedo.conf", big);
  // The configuration has 15,570 bytes, about 16 KiB on disk. With 24 KiB of filler and a backup
  // of 16, some 56 of the 64 KiB are used, and the 8 left cannot hold the rewritten file.
  sandbox.write_file(disk + "/filler", std::string(24 * 1024, 'f'));
  sandbox.write_file(sandbox.work() + "/in.txt", "-edit\nTimeout=\n30\n");
  const auto result = sandbox.run(tool, {"full", "in.txt"});
  // Both files are read while the small disk is still mounted: a tmpfs loses its contents with the
  // unmount.
  const std::string after = read(disk + "/rovedo.conf");
  const std::string backup = read(disk + "/rovedo.conf.bak");
  ::umount(disk.c_str());
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("pmxconfigedit: cannot write "), std::string::npos) << result.err;
  EXPECT_EQ(after, big);
  EXPECT_EQ(backup, big);
}

// Two runs at once, each adding its own Listen line to a file of about 2 MB,
// while a reader keeps reading the file: both edits land, one after the
// other, and every read finds a whole file (the old one or a new one).
TEST_F(ConfigEditTest, RunsAtTheSameTimeBothLandTheirEditsAndReadersSeeWholeFiles) {
  std::string base;
  for (int i = 0; base.size() < 2000000; ++i) base += "Header set X-Test-" + std::to_string(i) + " value\n";
  const std::string first = "Listen 8081\n";
  const std::string second = "Listen 8082\n";
  // The five texts a whole file can have: untouched, with one of the new lines, or with both in
  // either order. An edit with an empty old value appends its line at the end.
  const std::vector<std::string> whole = {base, base + first, base + second, base + first + second,
                                          base + second + first};
  sandbox.write_file(sandbox.work() + "/first.txt", "-edit\nListen=\n8081\n");
  sandbox.write_file(sandbox.work() + "/second.txt", "-edit\nListen=\n8082\n");
  for (int round = 1; round <= 6; ++round) {
    sandbox.write_file(conf, base);
    std::atomic<bool> running{true};
    std::atomic<int> reads{0};
    std::atomic<int> cut{0};
    // Reads the file over and over until both runs have ended. A missing, half-written or mixed
    // file equals none of the five texts and counts as cut.
    std::thread reader([&] {
      while (running) {
        const std::string seen = read(conf);
        ++reads;
        if (std::find(whole.begin(), whole.end(), seen) == whole.end()) ++cut;
      }
    });
    run_result one;
    run_result two;
    std::thread a([&] { one = sandbox.run(tool, {"VelmoraWebServer", "first.txt"}); });
    std::thread b([&] { two = sandbox.run(tool, {"VelmoraWebServer", "second.txt"}); });
    a.join();
    b.join();
    running = false;
    reader.join();
    EXPECT_EQ(one.status, 0) << "round " << round << ": " << one.err;
    EXPECT_EQ(two.status, 0) << "round " << round << ": " << two.err;
    const std::string after = read(conf);
    EXPECT_TRUE(after == base + first + second || after == base + second + first)
        << "round " << round << ": " << after.size() << " bytes, ends " << after.substr(after.size() - 40);
    // The run that came second made the last backup, and by then the file held the first one's
    // line. A backup equal to the bare base would mean that the second run had worked from stale
    // text.
    const std::string backup = read(conf + ".bak");
    EXPECT_TRUE(backup == base + first || backup == base + second) << "round " << round;
    EXPECT_EQ(cut, 0) << "round " << round << ": of " << reads << " reads";
  }
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.prefix() + "/webserver/conf")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// A run that may change the file waits while another run holds the lock, and
// then works on what that run left; a run that only views does not wait.
TEST_F(ConfigEditTest, ARunWaitsForTheLockOfAnotherAndAViewDoesNot) {
  // A run that may change the file leaves the .lock file behind, and open_existing below needs it
  // to be there.
  ASSERT_EQ(edit("-delete\nFoo=\n").status, 0);
  winenv::File held =
      winenv::open_file(winenv::to_windows_path(conf + ".lock"), winenv::generic_read | winenv::generic_write,
                        winenv::share_read, winenv::disposition::open_existing);
  ASSERT_TRUE(winenv::lock_file(held, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately));
  // If a view waited for the lock, this call would never return, because the lock is released
  // further down on the same thread.
  const auto viewed = edit("-view\nListen\n");
  EXPECT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_EQ(read(sandbox.work() + "/out.txt"), "Listen=80\n");

  sandbox.write_file(sandbox.work() + "/edit.txt", "-edit\nListen=80\n8081\n");
  run_result waited;
  std::thread run([&] { waited = sandbox.run(tool, {"VelmoraWebServer", "edit.txt"}); });
  // What the holder does meanwhile is what the waiting run finds.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The pause gives the run time to reach the lock. A run that starts more slowly still finds this
  // text, so the expected result does not depend on the 300 milliseconds.
  sandbox.write_file(conf, "Listen 80\nServerName changed\n");
  held.close();
  run.join();
  EXPECT_EQ(waited.status, 0) << waited.err;
  // The changed ServerName survives together with the new port, which shows that the tool read the
  // file after it gained the lock and not before.
  EXPECT_EQ(read(conf), "Listen 8081\nServerName changed\n");
  EXPECT_EQ(read(conf + ".bak"), "Listen 80\nServerName changed\n");
}

}  // namespace
