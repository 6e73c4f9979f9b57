/*
 * Runs the client side of the server conversation against real child processes and checks exactly
 * what it prints. The fixture starts a child that holds the server's lock file and answers one
 * request with bytes chosen by a script name, then starts a second child that finds the server
 * through that lock file and sends an exec or kill request. Each server child prints "ready" once
 * it can be reached, and the fixture waits for that before the client starts. The tests compare
 * the client's standard output, which ends in a result line, and its standard error.
 */
#include "request_pipe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "batch_install.h"
#include "child_role.h"
#include "server.h"
#include "winenv/file.h"
#include "winenv/lock.h"
#include "winenv/path.h"

namespace batch {
namespace {

using testing::BatchInstall;

// The header is eight bytes, type then length, each copied as a 32-bit integer in the machine's
// byte order. The length is passed separately from the body so that a script can announce more
// than it sends: "four" with length 10 promises six bytes that never come.
std::string framed(std::int32_t type, const std::string& body, std::int32_t length) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &type, 4);
  std::memcpy(bytes.data() + 4, &length, 4);
  return bytes + body;
}

// The result of the write is dropped, because the tests judge by what the client shows.
void send(winenv::Pipe& pipe, const std::string& bytes) {
  std::size_t written = 0;
  winenv::write_pipe(pipe, bytes.data(), bytes.size(), written);
}

void frame(winenv::Pipe& pipe, std::int32_t type, const std::string& body, std::int32_t length) {
  send(pipe, framed(type, body, length));
}

// The announced length is the real one here, unlike with framed(), where the caller picks it.
std::string framed_output(std::int32_t type, const std::string& body) {
  return framed(type, body, static_cast<std::int32_t>(body.size()));
}

// Reason at offset 0, status at offset 4, then whatever the kind of result carries: a text for a
// kill, an exit status and a text for an exec.
std::string result(std::int32_t reason, std::int32_t status, const std::string& rest) {
  std::string body(8, '\0');
  std::memcpy(body.data(), &reason, 4);
  std::memcpy(body.data() + 4, &status, 4);
  return body + rest;
}

// The body is 12 bytes of numbers, the text and a closing zero byte, so callers announce 12 + text
// length + 1, which is 13 for an empty text.
std::string exit_result(std::int32_t reason, std::int32_t status, std::int32_t exit_status, const std::string& text) {
  std::string code(4, '\0');
  std::memcpy(code.data(), &exit_status, 4);
  return result(reason, status, code + text + std::string(1, '\0'));
}

// A batch server that answers one request with the answers a script names.
// Argument: "<lock file host path>|<script>".
WINENV_CHILD_ROLE(scripted_server) {
  // The split is at the first bar, so the path must not contain one, while the script may.
  const auto bar = argument.find('|');
  const std::string lock_path = argument.substr(0, bar);
  const std::string script = argument.substr(bar + 1);
  std::filesystem::create_directories(std::filesystem::path(lock_path).parent_path());
  // Cases of one test share an installation, so create_always is needed to empty the lock file an
  // earlier server left with its own id.
  winenv::File lock =
      winenv::open_file(winenv::to_windows_path(lock_path), winenv::generic_read | winenv::generic_write,
                        winenv::share_read, winenv::disposition::create_always);
  const std::string pid = std::to_string(::getpid()) + "\r\n";
  std::size_t written = 0;
  // The lock comes before the id, as the client expects: a locked but empty file reads as a server
  // still starting, and an unlocked one as a leftover. The File object lives until the role
  // returns, which keeps the lock held throughout the conversation.
  if (!lock || !winenv::lock_file(lock, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately) ||
      !winenv::write_file(lock, pid.data(), pid.size(), written)) {
    return 1;
  }
  if (script == "nopipe") {  // a server running without its batch service
    std::printf("ready\n");
    // Without the flush the line could stay in the stdio buffer while the process sleeps, and the
    // fixture would go on waiting for it.
    std::fflush(stdout);
    ::pause();
  }
  // The pipe must exist before "ready" is printed, or the client could look for it too early.
  winenv::Pipe requests = winenv::create_named_pipe(request_pipe_name("srv"));
  std::printf("ready\n");
  std::fflush(stdout);
  // The ten-second limit ends this child if no client ever connects.
  if (!winenv::connect_named_pipe(requests, 10000)) return 2;
  char header[8];
  std::size_t got = 0;
  winenv::read_pipe(requests, header, 8, got);
  std::int32_t length = 0;
  std::memcpy(&length, header + 4, 4);
  std::string body(static_cast<std::size_t>(length), '\0');
  winenv::read_pipe(requests, body.data(), body.size(), got);
  std::int32_t client = 0;
  // A body of exactly four bytes is the client's id alone; in a longer one the id is the second
  // integer. The id is needed to build the name of the response pipe, for example "srv_42" for id
  // 42.
  std::memcpy(&client, body.data() + (length == 4 ? 0 : 4), 4);
  // The request has been read but the response pipe is never opened, so the client is still
  // waiting for a connection when this process ends.
  if (script == "vanish") ::_exit(0);
  winenv::Pipe response = winenv::open_named_pipe(response_pipe_name("srv", client));
  // Only the header is sent. 8193 is one more than the largest body the burst script gets relayed,
  // and the client must refuse it on the length alone.
  if (script == "big") frame(response, wire::exec_stdout, "", 8193);
  if (script == "relay") {
    // An empty frame comes first: it must neither print anything nor end the conversation.
    frame(response, wire::exec_stdout, "", 0);
    frame(response, wire::exec_stdout, "to out", 6);
    // The explicit size of 6 keeps the zero bytes, which would otherwise end the string at once.
    frame(response, wire::exec_stdout, std::string("\0bin\0\xff", 6), 6);
    frame(response, wire::exec_stderr, "to err", 6);
    frame(response, wire::exec_result, exit_result(0, 0, 7, ""), 12 + 1);
  }
  // The text "ignored" and its zero byte make the 8. The client is expected to show its own
  // message for this reason instead of the text.
  if (script == "fail4105") frame(response, wire::exec_result, exit_result(4105, -1, 0, "ignored"), 12 + 8);
  if (script == "percent") {
    // The %s would be expanded, or read a missing argument, if the client used the server's text
    // as a format string.
    const std::string text = "KDJE40001-E 100% broken %s";
    frame(response, wire::exec_result, exit_result(1, -1, 0, text), static_cast<std::int32_t>(12 + text.size() + 1));
  }
  for (const std::int32_t reason : {4096, 4097}) {
    if (script == "kill" + std::to_string(reason)) {
      const std::string body_text = result(reason, -1, "KDJE40002-E refused");
      frame(response, wire::kill_result, body_text + std::string(1, '\0'),
            static_cast<std::int32_t>(body_text.size() + 1));
    }
  }
  if (script == "wrongtype") frame(response, 0x7777, "", 0);
  // Output the command must show while it waits for more: the exit status
  // tells whether it reached the command's output file in time.
  if (script.rfind("held ", 0) == 0) {
    frame(response, wire::exec_stdout, "early", 5);
    // Up to 500 looks, 10 ms apart, give the client about five seconds to get "early" into its
    // file. The exit status is 1 if it was seen and 9 if not, and no further frame is sent before
    // that is settled, so output held back by the client cannot pass.
    bool seen = false;
    for (int tries = 0; tries < 500 && !seen; ++tries) {
      std::ifstream shown(script.substr(5));
      seen = std::string(std::istreambuf_iterator<char>(shown), {}) == "early";
      if (!seen) ::usleep(10000);
    }
    frame(response, wire::exec_result, exit_result(0, 0, seen ? 1 : 9, ""), 12 + 1);
  }
  // Many answers in one write, of awkward sizes, both streams interleaved.
  if (script == "burst") {
    // One read on the client's side may return several frames or part of one, so it has to cut the
    // stream by the announced lengths. The sizes cover a full 8192-byte body, a single byte and an
    // empty body.
    send(response, framed_output(wire::exec_stdout, std::string(8192, 'a')) + framed_output(wire::exec_stdout, "b") +
                       framed_output(wire::exec_stderr, "") + framed_output(wire::exec_stderr, "cc") +
                       framed_output(wire::exec_stdout, "") + framed_output(wire::exec_stderr, std::string(8192, 'd')) +
                       framed_output(wire::exec_stdout, "e") +
                       framed(wire::exec_result, exit_result(0, 0, 5, ""), 12 + 1));
  }
  // A server that goes away between two answers or inside one.
  const std::string before_cut = framed_output(wire::exec_stdout, "out");
  // The three cuts fall after a whole frame, after 3 of the 8 header bytes, and after 4 of 10 body
  // bytes.
  if (script == "cut_between") send(response, before_cut);
  if (script == "cut_header") send(response, before_cut + framed_output(wire::exec_stdout, "x").substr(0, 3));
  if (script == "cut_body") send(response, before_cut + framed(wire::exec_stderr, "four", 10));
  if (script.rfind("cut_", 0) == 0) ::_exit(0);
  // Staying alive here keeps a complete answer distinct from the cut scripts, in which the process
  // ends with the conversation still open.
  char byte;
  winenv::read_pipe(response, &byte, 1, got);  // until the command lets go
  return 0;
}

// Another account's process that took the request pipe's name: it reports
// on its standard output every byte a client sends it.
WINENV_CHILD_ROLE(impostor) {
  winenv::Pipe requests = winenv::create_named_pipe(request_pipe_name("srv"));
  if (!requests) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  // Clients are served one after another; each must be disconnected before the pipe can take the
  // next.
  for (;;) {
    if (!winenv::connect_named_pipe(requests, winenv::infinite)) continue;
    char byte;
    std::size_t got = 0;
    while (winenv::read_pipe(requests, &byte, 1, got) && got == 1) {
      std::printf("received\n");
      std::fflush(stdout);
    }
    winenv::disconnect_named_pipe(requests);
  }
}

// Finds the server and runs one conversation: "exec" or "kill", with
// ">path" its standard output going to a file.
WINENV_CHILD_ROLE(converse) {
  ::alarm(30);  // a conversation that hangs fails its test instead of stalling the run
  // The kind is matched by its prefix further down, so "exec>path" still selects the exec
  // conversation.
  const auto redirect = argument.find('>');
  if (redirect != std::string::npos && std::freopen(argument.substr(redirect + 1).c_str(), "w", stdout) == nullptr)
    return 4;
  std::uint32_t pid = 0;
  winenv::Process process;
  if (rti_get_server_pid("srv", &pid, &process) != 0) return 3;
  execjob_request request{};
  // The server answers on the pipe named after this id, so it has to be the one this process
  // listens under.
  request.process_id = static_cast<std::int32_t>(::getpid());
  int status = 1;
  const int outcome = argument.rfind("exec", 0) == 0 ? rti_send_execjob_message("srv", request, &status, process)
                                                     : rti_send_killjob_message("srv", request, process);
  // The leading newline separates the result from relayed output, which need not end in one.
  std::fprintf(stdout, "\nresult=%d status=%d\n", outcome, status);
  return 0;
}

class RequestPipeTest : public ::testing::Test {
 protected:
  // Runs one server and one client to the end and returns what the client printed. Both children
  // are killed and waited for here, so the next case starts with the lock and the pipe names
  // released.
  harness::run_result talk(const std::string& script, const std::string& kind) {
    const std::string lock = install.ejb_home() + "/spool/srv/Quorv_RT_EJBServer.lock";
    winenv::testing::child server = winenv::testing::start_role("scripted_server", lock + "|" + script);
    EXPECT_TRUE(winenv::testing::wait_until_ready(server));
    winenv::testing::child impostor;
    if (script == "nopipe") {
      winenv::pipe_socket_path(request_pipe_name("srv"));  // the shared folder exists on a used machine
      impostor = winenv::testing::start_role("impostor", "", true);
      EXPECT_TRUE(winenv::testing::wait_until_ready(impostor));
    }
    auto outcome = install.run("converse", kind);
    // The impostor is killed before its output is read, so the read meets the end of the stream
    // instead of blocking. Its "ready" line was consumed earlier, so any text left means that
    // request bytes reached it. A failed read gives -1, which is clamped to 0 before it is used as
    // a size.
    if (impostor.pid > 0) {
      ::kill(impostor.pid, SIGKILL);
      std::string heard(64, '\0');
      heard.resize(
          static_cast<std::size_t>(std::max<ssize_t>(0, ::read(impostor.output.get(), heard.data(), heard.size()))));
      EXPECT_EQ(heard, "");
      winenv::testing::wait_for_exit(impostor);
    }
    ::kill(server.pid, SIGKILL);
    winenv::testing::wait_for_exit(server);
    return outcome;
  }
  BatchInstall install;
};

// What the command shows and returns for each way a server may answer: its
// standard output (the relayed output, then "result=... status=...") and
// its standard error.
TEST_F(RequestPipeTest, EachAnswerIsRelayedOrReportedAsItCame) {
  // The result tells how the conversation went and the status how the application went. A failed
  // exec request therefore gives result=0 with status=1, although its frame carries exit status 0,
  // while a broken conversation gives result=-1. Kill requests leave the status at its starting
  // value of 1.
  const struct {
    const char* what;
    const char* script;
    const char* kind;
    std::string out;
    std::string err;
  } cases[] = {
      {"output relayed byte for byte, the exit status taken", "relay", "exec",
       "to out" + std::string("\0bin\0\xff", 6) + "\nresult=0 status=7\n", "to err"},
      {"answers written together relayed in order per stream", "burst", "exec",
       std::string(8192, 'a') + "be\nresult=0 status=5\n", "cc" + std::string(8192, 'd')},
      {"a failed request with reason 4105", "fail4105", "exec", "\nresult=0 status=1\n",
       "ZVBT55012-E The batch service is not running.\n"},
      {"a failed request's text shown as it came", "percent", "exec", "\nresult=0 status=1\n",
       "KDJE40001-E 100% broken %s\n"},
      {"a body longer than a frame may be", "big", "exec", "\nresult=-1 status=1\n",
       "ZVBT55037-E A protocol error occurred. (name = rti_nonblock_read, details = btbatch_cli(781), "
       "errno = 8193)\n"},
      {"an answer of another type", "wrongtype", "kill", "\nresult=-1 status=1\n",
       "ZVBT55037-E A protocol error occurred. (name = rti_decode_and_exec_killjob, details = "
       "btbatch_cli(867), errno = -1)\n"},
      {"a kill refused with reason 4096", "kill4096", "kill", "\nresult=2 status=1\n", "KDJE40002-E refused\n"},
      {"a kill refused with another reason", "kill4097", "kill", "\nresult=-1 status=1\n", "KDJE40002-E refused\n"},
      {"a server that ends before connecting", "vanish", "exec", "\nresult=-1 status=1\n",
       "ZVBT55021-E The batch server stopped abnormally. (server name = srv)\n"},
  };
  for (const auto& c : cases) {
    const auto outcome = talk(c.script, c.kind);
    EXPECT_EQ(outcome.out, c.out) << c.what;
    EXPECT_EQ(outcome.err, c.err) << c.what;
  }
}

// Output is never held back while the command waits for the server.
TEST_F(RequestPipeTest, OutputIsShownBeforeTheCommandWaitsForMore) {
  const std::string shown = install.ejb_home() + "/shown.txt";
  // The same path goes to both children: the client writes its output there and the server watches
  // it. A status of 1 is also the starting value, so it is result=0 that shows the final answer
  // arrived.
  const auto outcome = talk("held " + shown, "exec>" + shown);
  EXPECT_EQ(outcome.err, "");
  std::ifstream file(shown);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "early\nresult=0 status=1\n");
}

// What came before the end is relayed; the end itself is told apart by
// where it falls.
TEST_F(RequestPipeTest, AServerThatGoesAwayMidConversationIsReported) {
  // The errno shown for a cut frame is the number of bytes still missing: 8 - 3 = 5 for the header
  // and 10 - 4 = 6 for the body. An end between frames is reported as a stopped server instead.
  const struct {
    std::string script;
    std::string err;
  } cases[] = {
      {"cut_between", "ZVBT55021-E The batch server stopped abnormally. (server name = srv)\n"},
      {"cut_header",
       "ZVBT55036-E The communication data is invalid. (name = rti_nonblock_read, details = btbatch_cli(750), "
       "errno = 5)\n"},
      {"cut_body",
       "ZVBT55036-E The communication data is invalid. (name = rti_nonblock_read, details = btbatch_cli(816), "
       "errno = 6)\n"},
  };
  for (const auto& c : cases) {
    const auto outcome = talk(c.script, "exec");
    EXPECT_EQ(outcome.out, "out\nresult=-1 status=1\n") << c.script;
    EXPECT_EQ(outcome.err, c.err) << c.script;
  }
}

// The real server holds its lock but has no pipe, so the client finds it running and then meets
// the impostor's pipe. Besides the messages checked here, talk() checks that the impostor received
// nothing.
TEST_F(RequestPipeTest, ARequestPipeOfAnotherAccountIsNotUsed) {
  for (const std::string kind : {"exec", "kill"}) {
    const auto outcome = talk("nopipe", kind);
    EXPECT_EQ(outcome.out, "\nresult=3 status=1\n");
    EXPECT_EQ(outcome.err,
              "ZVBT55044-E The server cannot be accessed. (server name = srv, reason = The request pipe is served by "
              "another account, details = btbatch_cli(257), errno = 5)\n");
  }
}

// Both conversations with a server name of the length given; prints their
// results.
WINENV_CHILD_ROLE(converse_named) {
  const std::string server(std::stoul(argument), 's');
  execjob_request request{};
  // The five digits count: they and the underscore add six characters to the response pipe's name.
  request.process_id = 12345;
  // An empty process is enough, because the name is refused before the server is needed.
  winenv::Process none;
  int status = 1;
  const int exec = rti_send_execjob_message(server.c_str(), request, &status, none);
  const int kill = rti_send_killjob_message(server.c_str(), request, none);
  std::printf("exec=%d kill=%d\n", exec, kill);
  return 0;
}

TEST(RequestPipeNames, LongServerNamesAreRejected) {
  EXPECT_EQ(response_pipe_name("srv", 42), "\\\\.\\pipe\\Quorv_RT_EJBServer\\srv_42");
  // A negative id is written as 0.
  EXPECT_EQ(response_pipe_name("srv", -3), "\\\\.\\pipe\\Quorv_RT_EJBServer\\srv_0");
  const BatchInstall install;
  // Too long for the request pipe, or for the response pipe with this id:
  // nothing is asked of the server, and it is not a server that failed to
  // answer (a killjob must not go on to stop it by force).
  for (const char* length : {"228", "222"}) {
    const auto outcome = install.run("converse_named", length);
    EXPECT_EQ(outcome.out, "exec=3 kill=3\n") << length;
    EXPECT_EQ(outcome.err,
              "ZVBT55038-E The server name specified for the command parameter is too long. (maximum length = "
              "194)\nZVBT55038-E The server name specified for the command parameter is too long. (maximum "
              "length = 194)\n")
        << length;
  }
}

}  // namespace
}  // namespace batch
