// btexecjob and btkilljob against a running btserver, as an operator runs
// them: relayed output and exit statuses, waiting for a server, stopping an
// application on request and a server by force, the audit records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "sandbox.h"
#include "winenv/error.h"
#include "winenv/pipe.h"
#include "winenv/process.h"

namespace {

using harness::Background;
using harness::run_result;
using harness::Sandbox;

// A relative path: sandbox.run takes it as it is, while code that creates a Background puts
// sandbox.prefix() in front.
const std::string bin = "appserver/client/bin/";

// Stands in for java: skips the options (printing the class path), then
// runs the "class" as a small command.
const std::string fake_java = R"(#!/bin/sh
printf '%s\n' "$*" > "$(dirname "$0")/java.args"
while [ $# -gt 0 ]; do
  case "$1" in
    -cp|-classpath) echo "cp=$2"; shift 2;;
    -D*) shift;;
    *) break;;
  esac
done
class=$1; shift
case "$class" in
  Echo) echo "out:$*"; echo "err:$*" >&2; exit 7;;
  Ok) exit 0;;
  Sleep) echo "$$" > "$(dirname "$0")/java.pid"; echo sleeping; exec sleep 30;;
  Stdin) cat; echo end;;
  Pwd) pwd;;
  Bytes) printf 'a\000b\377'; printf '\000' >&2;;
  Lines) seq 1 200000;;
  Write)
    # Each argument: o or e (stream) and a byte count, filled with the
    # argument's own letter (a, b, ...).
    i=0
    for a in "$@"; do
      i=$((i + 1))
      letter=$(echo abcdefghijklmnopqrstuvwxyz | cut -c "$i")
      case "$a" in
        o*) head -c "${a#o}" /dev/zero | tr '\0' "$letter";;
        e*) head -c "${a#e}" /dev/zero | tr '\0' "$letter" >&2;;
      esac
    done;;
esac
)";

// The fixture gives each test its own sandbox with the registry set up and a fake java in the work
// folder. start_server leaves a server running in the background, exec and kill run a command to
// its end, and start_sleeping_job leaves a btexecjob running in the middle of its work. Objects
// local to a test body are destroyed before the sandbox member, so servers held there go first.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto setup = sandbox.run("share/velmora/setup-registry", {sandbox.prefix()});
    ASSERT_EQ(setup.status, 0) << setup.err;
    // The server starts this script through --program, so it also needs its execute permission.
    // Its folder is where java.args and java.pid appear.
    java = sandbox.write_file(sandbox.work() + "/fakejava", fake_java);
    ::chmod(java.c_str(), 0755);
  }
  // Starts btserver under the name "srv" and returns once its output contains "running", so that a
  // command issued next can find it. The extra options go after --program, and input becomes the
  // server's standard input.
  std::unique_ptr<Background> start_server(const std::vector<std::string>& extra = {}, const std::string& input = {}) {
    std::vector<std::string> arguments{"srv", "--program", java};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    harness::run_options options;
    options.environment = {"WINENV_ROOT=" + sandbox.root()};
    options.input = input;
    auto server = std::make_unique<Background>(sandbox.prefix() + "/" + bin + "btserver", arguments, options,
                                               sandbox.work() + "/server.log");
    // EXPECT rather than ASSERT, because ASSERT only works in functions returning void. After a
    // failure the test goes on with the server object it gets.
    EXPECT_TRUE(server->wait_for_output("running")) << harness::read_file(server->output_file());
    return server;
  }
  run_result exec(const std::vector<std::string>& arguments, const harness::run_options& options = {}) {
    return sandbox.run(bin + "btexecjob", arguments, options);
  }
  // Hides the system's kill within the fixture, so a test that wants to signal a process has to
  // write ::kill.
  run_result kill(const std::vector<std::string>& arguments, const harness::run_options& options = {}) {
    return sandbox.run(bin + "btkilljob", arguments, options);
  }
  // btexecjob in the background, running the application "Sleep" until it
  // has started; the application's process id.
  int start_sleeping_job(std::unique_ptr<Background>& command) {
    harness::run_options options;
    options.environment = {"WINENV_ROOT=" + sandbox.root()};
    options.directory = sandbox.work();
    command = std::make_unique<Background>(sandbox.prefix() + "/" + bin + "btexecjob",
                                           std::vector<std::string>{"srv", "Sleep"}, options,
                                           sandbox.work() + "/command.log");
    // The script writes java.pid before it prints "sleeping", so the file is complete once this
    // text is seen. It then uses exec, which keeps the process id, so the id read below is that of
    // the sleep itself.
    EXPECT_TRUE(command->wait_for_output("sleeping")) << harness::read_file(command->output_file());
    return std::stoi(harness::read_file(sandbox.work() + "/java.pid"));
  }
  // btexecjob with a guard against hanging: status 124 when it did not end.
  run_result exec_guarded(const std::vector<std::string>& arguments) {
    // timeout takes its limit in seconds first, then the command and its arguments.
    std::vector<std::string> command{"30", sandbox.prefix() + "/" + bin + "btexecjob"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return sandbox.run("/usr/bin/timeout", command);
  }
  // The files of a command's response pipe in the pipes folder (named after
  // its process id).
  std::vector<std::string> response_pipe_files(int pid) const {
    std::vector<std::string> files;
    // The leading underscore keeps process id 12 from matching a name that ends in "_112".
    const std::string suffix = "_" + std::to_string(pid);
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.root() + "/pipes")) {
      const std::string name = entry.path().filename().string();
      // The pipe's own file and its lock file both count, so a living command gives two names.
      for (const std::string& end : {suffix, suffix + ".lock"}) {
        if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) {
          files.push_back(name);
        }
      }
    }
    return files;
  }
  std::string audit() const { return harness::read_file(sandbox.prefix() + "/common/lib/audit.log"); }
  // Fits only a command that addresses "srv" and runs in the sandbox's work folder, since both are
  // part of the expected text.
  std::string start_line(int pid) const {
    return "ZVBT55018-I The btexecjob command will now start. (server name = srv, directory storing the "
           "user-definition file = " +
           windows(sandbox.work()) + ", process ID = " + std::to_string(pid) + ")\n";
  }
  // Turns a host path into its form on drive Z: "/tmp/w" becomes "Z:\tmp\w".
  static std::string windows(std::string host) {
    for (char& c : host) c = c == '/' ? '\\' : c;
    return "Z:" + host;
  }
  // Reads the number after the first "process ID = ", which is 13 characters long; stoi stops at
  // the bracket behind it. Without the text the result is -1, so the caller's comparison fails
  // instead of stoi throwing.
  static int pid_in(const std::string& out) {
    const auto at = out.find("process ID = ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 13));
  }
  Sandbox sandbox;
  std::string java;
};

TEST_F(BatchTest, UsageErrors) {
  // The third case has a class name but an option that btexecjob does not take; in the last, -cp
  // leaves no class name.
  const std::vector<std::vector<std::string>> exec_cases = {{}, {"s1"}, {"s1", "-Xmx512m", "app.Main"}, {"s1", "-cp"}};
  for (const auto& arguments : exec_cases) {
    const auto result = exec(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ZVBT55029-I Usage: btexecjob serverName [Java options ...] class-name [args ...]\n");
  }
  // btkilljob wants exactly one name, so none and two are both refused, with status 2 where
  // btexecjob uses 1.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
    const auto result = kill(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ZVBT55030-I Usage: btkilljob serverName\n");
  }
  EXPECT_NE(
      audit().find("\"message_id\":\"ZVBT54158-E\",\"category\":\"StartStop\",\"result\":\"Failure\",\"object\":\"\""),
      std::string::npos);
}

TEST_F(BatchTest, AServerThatIsNotRunningIsNotFound) {
  const auto executed = exec({"nosrv", "Echo"});
  EXPECT_EQ(executed.status, 1);
  EXPECT_EQ(executed.err, "ZVBT55010-E Batch server nosrv was not found.\n");
  const auto killed = kill({"nosrv"});
  EXPECT_EQ(killed.status, 2);
  // The start message comes out before the server is looked up, and no stop message follows the
  // failure.
  EXPECT_EQ(killed.out, "ZVBT55027-I The btkilljob command will now start. (server name = nosrv)\n");
  EXPECT_EQ(killed.err, "ZVBT55010-E Batch server nosrv was not found.\n");
}

TEST_F(BatchTest, TheApplicationsOutputAndExitStatusPassThrough) {
  auto server = start_server();
  // The relative a.jar is resolved against the command's folder, the C: path is mapped into the
  // sandbox's drive_c, and the ';' between them becomes ':'. What follows the class name, "-y"
  // included, belongs to the application.
  const auto result = exec({"srv", "-cp", "a.jar;C:\\lib\\b.jar", "-Dk=v", "Echo", "x", "-y"});
  EXPECT_EQ(result.status, 7);
  // The process id cannot be known beforehand, so it is taken from the start message and must then
  // appear again in the stop message.
  const int pid = pid_in(result.out);
  EXPECT_EQ(result.out, start_line(pid) + "cp=" + sandbox.work() + "/a.jar:" + sandbox.root() +
                            "/drive_c/lib/b.jar\nout:x -y\n"
                            "ZVBT55019-I The btexecjob command was stopped. (process ID = " +
                            std::to_string(pid) + ", exit status = 7)\n");
  EXPECT_EQ(result.err, "err:x -y\n");
  // The log is JSON, so each backslash of the path is doubled in it, and doubled once more in this
  // literal.
  EXPECT_NE(audit().find("\"object\":\"Echo\",\"operation\":\"Start\",\"description\":\"root executed the command "
                         "(btexecjob srv -cp a.jar;C:\\\\lib\\\\b.jar -Dk=v Echo x -y).\""),
            std::string::npos)
      << audit();
  // An exit status other than 0 is audited as a failure, here for status 7; the run of "Ok" below
  // gives the success message.
  EXPECT_NE(audit().find("\"message_id\":\"ZVBT54158-E\""), std::string::npos);
  const auto ok = exec({"srv", "Ok"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(audit().find("\"message_id\":\"ZVBT54157-I\""), std::string::npos);
  // The application runs in the folder of the command, not in one of the server's own.
  const auto where = exec({"srv", "Pwd"});
  EXPECT_NE(where.out.find("\n" + sandbox.work() + "\n"), std::string::npos) << where.out;
}

TEST_F(BatchTest, BinaryOutputIsRelayedByteForByte) {
  auto server = start_server();
  const auto result = exec({"srv", "Bytes"});
  EXPECT_EQ(result.status, 0);
  // The explicit length 5 keeps the embedded NUL, at which the string would otherwise end. The
  // stop message follows the last byte directly, without an added newline.
  EXPECT_NE(result.out.find(std::string("\na\0b\xff", 5) + "ZVBT55019-I"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, std::string(1, '\0'));
}

// Output of awkward sizes (exactly one frame, one byte more, nothing, far
// more than one read of the server takes) arrives byte for byte and in
// order on each stream.
TEST_F(BatchTest, OutputOfAnySizeArrivesWholeAndInOrderPerStream) {
  auto server = start_server();
  // In the last case the letters a to h are shared between the streams: standard output must be
  // one b, 262144 f and 262145 g, and standard error 8192 a, 8193 c, one e and 1048577 h. Order
  // between the two streams is not checked.
  const std::vector<std::vector<std::string>> cases = {
      {"o8192"},
      {"o8193"},
      {"o0", "e0"},
      {"e8192", "o1", "e8193", "o0", "e1", "o262144", "o262145", "e1048577"},
  };
  for (const auto& writes : cases) {
    std::vector<std::string> arguments{"srv", "Write"};
    arguments.insert(arguments.end(), writes.begin(), writes.end());
    std::string out;
    std::string err;
    // Advances for every write, also one of 0 bytes, just as the script counts its arguments; "o0"
    // in the last case uses up the d.
    char letter = 'a';
    for (const auto& write : writes) {
      (write[0] == 'o' ? out : err) += std::string(std::stoul(write.substr(1)), letter++);
    }
    const auto result = exec(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    const int pid = pid_in(result.out);
    // Compares inside EXPECT_TRUE and prints only the sizes, since EXPECT_EQ would dump up to a
    // megabyte on a mismatch.
    EXPECT_TRUE(result.out == start_line(pid) + out + "ZVBT55019-I The btexecjob command was stopped. (process ID = " +
                                  std::to_string(pid) + ", exit status = 0)\n")
        << writes.size() << " writes, " << result.out.size() << " bytes out";
    EXPECT_TRUE(result.err == err) << writes.size() << " writes, " << result.err.size() << " bytes err";
  }
}

TEST_F(BatchTest, AReaderThatStopsEarlyDoesNotCutTheEndStep) {
  auto server = start_server();
  // head takes the start message and the first number, then closes the pipe while the application
  // still has many lines to write. PIPESTATUS is a bash feature and gives the status of btexecjob
  // instead of that of head.
  const std::string command =
      "'" + sandbox.prefix() + "/" + bin + "btexecjob' srv Lines | head -2; echo \"status=${PIPESTATUS[0]}\"";
  const auto result = sandbox.run("/bin/bash", {"-c", command});
  // Drops the start message, which holds a process id, and leaves the one number and the status.
  EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), "1\nstatus=0\n") << result.out << result.err;
  EXPECT_NE(audit().find("\"message_id\":\"ZVBT54157-I\""), std::string::npos) << audit();
}

TEST_F(BatchTest, AClassPathOptionWithoutAValueIsNotHandedToJava) {
  auto server = start_server();
  // A -cp followed by another option has no value and is dropped, while the later "-cp lib" is
  // kept with its path resolved. The last -cp stands after the class name, so it is an argument of
  // the application and passes unchanged.
  const struct {
    std::vector<std::string> arguments;
    std::string java_gets;
  } cases[] = {
      {{"srv", "-cp", "-Dk=v", "Ok"}, "-Dk=v Ok"},
      {{"srv", "-classpath", "-Dk=v", "-cp", "lib", "Ok", "-cp"}, "-Dk=v -cp " + sandbox.work() + "/lib Ok -cp"},
  };
  for (const auto& c : cases) {
    const auto result = exec(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    // The fake java writes its arguments anew at each start, so the file shows the run just made.
    EXPECT_EQ(harness::read_file(sandbox.work() + "/java.args"), c.java_gets + "\n");
  }
}

TEST_F(BatchTest, TheApplicationGetsAnEmptyStandardInput) {
  // The server gets input of its own so that an application inheriting it would give itself away:
  // cat would print that line.
  auto server = start_server({}, "the server's own input\n");
  const auto result = exec({"srv", "Stdin"});
  EXPECT_EQ(result.status, 0);
  // "end" directly after the start message shows that cat met the end of its input at once.
  EXPECT_NE(result.out.find(")\nend\nZVBT55019-I"), std::string::npos) << result.out;
}

TEST_F(BatchTest, TheApplicationEndsWithItsCommandOrItsServer) {
  auto server = start_server();
  std::unique_ptr<Background> command;
  // Whether the application has ended (a zombie not reaped yet counts); the
  // limit only keeps one that never ends from hanging the test.
  const auto ends = [](winenv::Process& application) {
    return winenv::wait_for_process(application, 20000) == winenv::wait_object_0;
  };
  // A command can react to SIGINT and tidy up, but not to SIGKILL; there the server has to notice
  // the loss by itself.
  for (const int signal_number : {SIGINT, SIGKILL}) {
    // Opened while the application is still running, because afterwards its process id may no
    // longer lead to it.
    winenv::Process application = winenv::open_process(start_sleeping_job(command));
    ASSERT_TRUE(application);
    command->stop(signal_number);
    EXPECT_TRUE(ends(application)) << "signal " << signal_number;
    // The next request runs once the server has let the old one go.
    run_result next;
    // The server may still be busy with the old request, so up to 50 tries are made, 200 ms apart.
    for (int attempt = 0; attempt < 50; ++attempt) {
      next = exec({"srv", "Ok"});
      if (next.status == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(next.status, 0) << next.err;
  }
  // A server killed outright takes its application along.
  winenv::Process application = winenv::open_process(start_sleeping_job(command));
  ASSERT_TRUE(application);
  // SIGKILL leaves the server no chance to end its application in an orderly way, yet it must not
  // outlive the server.
  server->stop(SIGKILL);
  EXPECT_TRUE(ends(application));
}

TEST_F(BatchTest, AStoppedCommandLeavesNoPipeFilesBehind) {
  auto server = start_server();
  std::unique_ptr<Background> command;
  for (const int signal_number : {SIGINT, SIGTERM}) {
    start_sleeping_job(command);
    const int pid = command->pid();
    // Checked first, so that the empty list further down proves a removal and not a wrong name.
    ASSERT_EQ(response_pipe_files(pid).size(), 2u);
    // The usual shell status for a signal: 130 for SIGINT (2) and 143 for SIGTERM (15).
    EXPECT_EQ(command->stop(signal_number), 128 + signal_number);
    EXPECT_EQ(response_pipe_files(pid), std::vector<std::string>{}) << "signal " << signal_number;
  }
  // Killed outright, a command cannot clean up: the next one does, and
  // leaves the living server's pipe alone.
  start_sleeping_job(command);
  const int pid = command->pid();
  command->stop(SIGKILL);
  EXPECT_EQ(response_pipe_files(pid).size(), 2u);
  // Run only for its clean-up. Its status is not checked, since the server may still be occupied
  // with the killed command's application.
  exec({"srv", "Ok"});
  EXPECT_EQ(response_pipe_files(pid), std::vector<std::string>{});
  // The backslash in the pipe's name appears as %5C in the file name.
  const std::string request_pipe = sandbox.root() + "/pipes/Quorv_RT_EJBServer%5Csrv";
  EXPECT_TRUE(std::filesystem::exists(request_pipe));
  EXPECT_TRUE(std::filesystem::exists(request_pipe + ".lock"));
}

TEST_F(BatchTest, OutputThatCannotBeWrittenIsReportedOnceAndStopsTheApplication) {
  auto server = start_server();
  // Every write to /dev/full fails with "No space left on device", so the command cannot relay
  // anything.
  const std::string command = "'" + sandbox.prefix() + "/" + bin + "btexecjob' srv Sleep > /dev/full";
  const auto result = sandbox.run("/bin/bash", {"-c", command});
  EXPECT_EQ(result.status, 1);
  // Comparing the whole text makes a second report a failure too.
  EXPECT_EQ(result.err, "btexecjob: cannot write the application's output: No space left on device\n");
  EXPECT_NE(audit().find("\"message_id\":\"ZVBT54158-E\""), std::string::npos) << audit();
  // The application goes as it would with its command (the limit only keeps
  // one that never ends from hanging the test).
  winenv::Process application =
      winenv::open_process(static_cast<std::uint32_t>(std::stoi(harness::read_file(sandbox.work() + "/java.pid"))));
  // If the process is already gone, opening it may fail, and that counts as ended as well.
  EXPECT_TRUE(!application || winenv::wait_for_process(application, 20000) == winenv::wait_object_0);
}

TEST_F(BatchTest, ClientsThatSendTooLittleHoldUpNobody) {
  auto server = start_server();
  ::setenv("WINENV_ROOT", sandbox.root().c_str(), 1);
  // The test process itself is the pipe client here, so WINENV_ROOT has to be set in its own
  // environment for the pipe to be found in the sandbox.
  const std::string request_pipe = "\\\\.\\pipe\\Quorv_RT_EJBServer\\srv";
  // A frame begins with two 32-bit numbers, the request type and the length of the body. They are
  // copied in the machine's own byte order.
  std::string header(8, '\0');
  const std::int32_t execjob = 0x00010101;
  const std::int32_t full = 1816;
  std::memcpy(header.data(), &execjob, 4);
  std::memcpy(header.data() + 4, &full, 4);
  const std::int32_t killjob = 0x00010201;
  std::string kill_nobody(12, '\0');  // a killjob whose response pipe never appears
  const std::int32_t four = 4;
  // Far above the highest process id Linux hands out, so no process can have it.
  const std::int32_t no_such_process = 0x7ffffff0;
  std::memcpy(kill_nobody.data(), &killjob, 4);
  std::memcpy(kill_nobody.data() + 4, &four, 4);
  std::memcpy(kill_nobody.data() + 8, &no_such_process, 4);
  // In turn: nothing at all, 5 of the 8 header bytes, a header announcing 1816 bytes with only 100
  // behind it, and a complete killjob request.
  const std::string sent[] = {"", header.substr(0, 5), header + std::string(100, 'x'), kill_nobody};
  // Keeps all four connections open while the next command runs, so the server has to serve it
  // beside them.
  std::vector<winenv::Pipe> idle;
  for (const auto& bytes : sent) {
    idle.push_back(winenv::open_named_pipe(request_pipe));
    ASSERT_TRUE(idle.back()) << winenv::last_error();
    std::size_t written = 0;
    if (!bytes.empty()) {
      ASSERT_TRUE(winenv::write_pipe(idle.back(), bytes.data(), bytes.size(), written));
    }
  }
  const auto served = exec_guarded({"srv", "Ok"});
  EXPECT_EQ(served.status, 0) << served.err;
  // The incomplete requests time out: the server lets go of them (the
  // limit here only keeps a server that never does from hanging the test).
  for (std::size_t i = 0; i + 1 < idle.size(); ++i) {
    char byte;
    std::size_t got = 0;
    // No byte may arrive. The error value tells the two possible reasons apart: a broken pipe
    // means that the server closed the connection, not that the 30 seconds ran out.
    EXPECT_FALSE(winenv::read_pipe_within(idle[i], &byte, 1, got, 30000));
    EXPECT_EQ(winenv::last_error(), winenv::error_broken_pipe) << "client " << i;
  }
  ::unsetenv("WINENV_ROOT");
}

// Frames a client must never send: lengths past the limit or below zero,
// a body longer than any request, a megabyte of noise. The server drops
// each such connection at once and goes on serving.
TEST_F(BatchTest, OversizedAndMalformedFramesAreDroppedAndTheServerGoesOn) {
  auto server = start_server();
  ::setenv("WINENV_ROOT", sandbox.root().c_str(), 1);
  const std::string request_pipe = "\\\\.\\pipe\\Quorv_RT_EJBServer\\srv";
  const auto header = [](std::int32_t type, std::int32_t length) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &type, 4);
    std::memcpy(bytes.data() + 4, &length, 4);
    return bytes;
  };
  const std::int32_t execjob = 0x00010101;
  // The fourth frame has an acceptable length but an unknown type. The noise begins with eight
  // bytes of 0xff, which read as type -1 and length -1.
  const std::string sent[] = {header(execjob, 1 << 30) + std::string(100, 'x'), header(execjob, -5),
                              header(execjob, 9000) + std::string(9000, 'x'), header(0x12345678, 4) + "abcd",
                              std::string(1 << 20, '\xff')};
  for (const auto& bytes : sent) {
    // Closed at the end of each round, so every bad frame gets a connection of its own.
    winenv::Pipe client = winenv::open_named_pipe(request_pipe);
    ASSERT_TRUE(client) << winenv::last_error();
    std::size_t written = 0;
    winenv::write_pipe(client, bytes.data(), bytes.size(), written);  // may end early: the server lets go
    char byte;
    std::size_t got = 0;
    EXPECT_FALSE(winenv::read_pipe_within(client, &byte, 1, got, 30000)) << bytes.size() << " bytes";
    // A timeout would also make the read fail, so the error value has to show that the server let
    // go.
    EXPECT_EQ(winenv::last_error(), winenv::error_broken_pipe) << bytes.size() << " bytes";
  }
  // One ordinary job after all the bad frames shows that the server still accepts requests.
  const auto served = exec_guarded({"srv", "Ok"});
  EXPECT_EQ(served.status, 0) << served.err;
  ::unsetenv("WINENV_ROOT");
}

TEST_F(BatchTest, LogsAndLockFilesAreNotWritableByOthersWhateverTheUmask) {
  // With an empty mask the files get exactly the permissions their creator asks for. The server
  // and the command inherit it, so it is restored only after both have started and the job is
  // done.
  const mode_t old_mask = ::umask(0);
  auto server = start_server();
  const auto result = exec({"srv", "Ok"});
  ::umask(old_mask);
  EXPECT_EQ(result.status, 0) << result.err;
  // The server's lock file, the trace logs with their lock files, the audit log.
  std::vector<std::string> files{sandbox.prefix() + "/common/lib/audit.log"};
  for (const std::string folder : {"/appserver/spool", "/appserver/batch/logs"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.prefix() + folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
  }
  // Guards against a pass without any check, should the folders turn out nearly empty.
  EXPECT_GE(files.size(), 5u);
  for (const auto& file : files) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << file;
  }
}

TEST_F(BatchTest, TheArgumentAreaHoldsExactly1024Bytes) {
  auto server = start_server();
  // "Ok" and its NUL take 3 bytes, leaving 1021 for one argument and its NUL.
  EXPECT_EQ(exec({"srv", "Ok", std::string(1020, 'a')}).status, 0);
  // One byte more than above: 3 + 1021 + 1 makes 1025, which is refused.
  const auto too_long = exec({"srv", "Ok", std::string(1021, 'a')});
  EXPECT_EQ(too_long.status, 1);
  EXPECT_EQ(too_long.err, "ZVBT55026-E The specified command parameter is too long.\n");
}

TEST_F(BatchTest, KilljobStopsTheRunningApplicationOrIsRefused) {
  auto server = start_server();
  // The server runs but has no application yet, so there is nothing to stop and the request is
  // refused.
  const auto idle = kill({"srv"});
  EXPECT_EQ(idle.status, 2);
  EXPECT_EQ(idle.err, "ZVBT56001-E The batch application is not running. (server name = srv)\n");
  run_result running;
  // exec blocks until its job ends, so it needs a thread of its own while this one sends the kill.
  std::thread job([&] { running = exec({"srv", "Sleep"}); });
  // Gives the job time to reach the server; a kill sent too early would be refused like the one
  // above.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const auto stopped = kill({"srv"});
  // running is written by the thread and may be read only after the join.
  job.join();
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out,
            "ZVBT55027-I The btkilljob command will now start. (server name = srv)\n"
            "ZVBT55028-I The btkilljob command was stopped. (server name = srv)\n");
  // 128 + 9, the status of a process ended by SIGKILL.
  EXPECT_EQ(running.status, 137);
  EXPECT_NE(audit().find("\"message_id\":\"ZVBT54163-I\""), std::string::npos);
}

TEST_F(BatchTest, WithoutTheBatchServiceThereIsNoRequestPipe) {
  // The server itself is up, which is why both commands report the missing service and not an
  // unknown server.
  auto server = start_server({"--no-batch-service"});
  const auto executed = exec({"srv", "Echo"});
  EXPECT_EQ(executed.status, 1);
  EXPECT_EQ(executed.err, "ZVBT55012-E The batch service is not running.\n");
  EXPECT_NE(executed.out.find("exit status = 1)\n"), std::string::npos);
  const auto killed = kill({"srv"});
  EXPECT_EQ(killed.status, 2);
  EXPECT_EQ(killed.err, "ZVBT55012-E The batch service is not running.\n");
}

TEST_F(BatchTest, AServerThatDiesWhileTheCommandWaitsIsStoppedByForce) {
  // The server never answers, so btkilljob is still waiting when the thread kills the server after
  // 1.5 seconds.
  auto server = start_server({"--ignore-requests"});
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server->stop(9);
  });
  const auto result = kill({"srv"});
  // The thread uses server and has to be finished before that goes out of scope.
  killer.join();
  // Neither 0 nor the 2 of a refused request: the server is gone, but not in the orderly way.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "ZVBT55027-I The btkilljob command will now start. (server name = srv)\n"
            "ZVBT55020-I The batch server will now be forcibly stopped. (server name = srv)\n"
            "ZVBT55028-I The btkilljob command was stopped. (server name = srv)\n");
  EXPECT_EQ(result.err, "ZVBT55021-E The batch server stopped abnormally. (server name = srv)\n");
}

TEST_F(BatchTest, AServerNameTooLongForItsPipesIsReportedAndNothingIsStopped) {
  // Longer than the 194 characters the message allows. btserver accepts the name, so a living
  // server exists that the command cannot talk to.
  const std::string name(227, 's');
  harness::run_options options;
  options.environment = {"WINENV_ROOT=" + sandbox.root()};
  Background server(sandbox.prefix() + "/" + bin + "btserver", {name, "--program", java}, options,
                    sandbox.work() + "/server.log");
  ASSERT_TRUE(server.wait_for_output("running"));
  const auto result = kill({name});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "ZVBT55038-E The server name specified for the command parameter is too long. (maximum length = 194)\n");
  // Failing to reach the pipe must not be taken for a dead server, which would lead to the forced
  // stop.
  EXPECT_EQ(result.out.find("ZVBT55020-I"), std::string::npos) << result.out;
  // Signal 0 delivers nothing and only tests whether the process exists.
  EXPECT_EQ(::kill(server.pid(), 0), 0);  // still running
}

TEST_F(BatchTest, TheCommandWaitsForAServerThatStartsLater) {
  sandbox.write_file(
      sandbox.prefix() + "/appserver/batch/sysconf/sysconf.cfg",
      "batch.log.directory=<ejb.home>\\batch\\logs\nbatch.wait.server=3\nbatch.log.stdout.enabled=false\n");
  std::unique_ptr<Background> server;
  // Declared after server, which it fills from its own thread; the join below comes before
  // anything else touches it.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    server = start_server();
  });
  // Taken before the command starts, so the check at the end proves that it waited for the server
  // and did not succeed at once.
  const auto started = std::chrono::steady_clock::now();
  const auto result = exec({"srv", "Ok"});
  later.join();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");  // start and stop messages are not shown
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
}

TEST_F(BatchTest, ARealJavaApplicationRuns) {
  const std::string classes = sandbox.work() + "/classes";
  std::filesystem::create_directories(classes);
  sandbox.write_file(sandbox.work() + "/Hello.java",
                     "public class Hello { public static void main(String[] a) {"
                     " System.out.println(\"hello \" + String.join(\",\", a) + \" \" + System.getProperty(\"k\"));"
                     " System.exit(a.length); } }\n");
  // Needs a JDK at this path; without one the test fails and is not skipped.
  const auto compiled = harness::run_program("/usr/bin/javac", {"-d", classes, sandbox.work() + "/Hello.java"}, {});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  harness::run_options options;
  options.environment = {"WINENV_ROOT=" + sandbox.root()};
  // Started without --program, so the server uses its own choice of java and not the fake one.
  Background server(sandbox.prefix() + "/" + bin + "btserver", {"srv"}, options, sandbox.work() + "/server.log");
  ASSERT_TRUE(server.wait_for_output("running"));
  // "classes" is relative and has to be resolved against the work folder. The program joins its
  // arguments, adds the value of k and exits with the number of arguments, hence "hello a,b v" and
  // status 2.
  const auto result = exec({"srv", "-cp", "classes", "-Dk=v", "Hello", "a", "b"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.out.find("\nhello a,b v\n"), std::string::npos) << result.out;
}

}  // namespace
