/*
 * Tests named pipes from both ends: creating, opening, waiting, reading, writing, detaching a
 * client and cleaning up the files behind a name. Where one process is enough, server and client
 * share it; where accounts, signals or sudden death matter, child roles hold one end. A serving
 * child prints "ready" once its pipe exists, and the parent waits for that before it connects,
 * looks for files or sends a signal. Failures are told apart by last_error, read directly after
 * the failed call.
 */
#include "winenv/pipe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "../testing/child_role.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"

namespace winenv {
namespace {

const std::string name = "\\\\.\\pipe\\Quorv_RT_EJBServer\\srv";
// The value of INFINITE in the Windows API.
constexpr std::uint32_t infinite_wait = 0xFFFFFFFFu;

// Opens the pipe from another account; exits with the error code.
WINENV_CHILD_ROLE(open_pipe) {
  Pipe pipe = open_named_pipe(argument);
  // An exit status keeps only its low eight bits, so this passes on codes below 256, such as
  // access denied (5).
  return pipe ? 0 : static_cast<int>(last_error());
}

// Creates the pipe named, says "ready" and waits for a client forever.
int serve_pipe_forever(const std::string& pipe_name) {
  Pipe pipe = create_named_pipe(pipe_name);
  if (!pipe) return static_cast<int>(last_error());
  std::printf("ready\n");
  // Output to a pipe is buffered, so without the flush the parent would not see "ready" while this
  // process waits below.
  std::fflush(stdout);
  connect_named_pipe(pipe, infinite_wait);
  return 0;
}

// Serves the pipe named from another account until killed.
WINENV_CHILD_ROLE(serve_pipe) { return serve_pipe_forever(argument); }

// Serves the pipe named with its files removed at a termination signal,
// until a signal ends it.
WINENV_CHILD_ROLE(serve_pipe_until_signal) {
  // Set up before the pipe is made, so a signal sent after "ready" already finds the handlers in
  // place.
  remove_pipes_on_termination_signals();
  return serve_pipe_forever(argument);
}

bool pipe_files_exist(const std::string& pipe_name) {
  const std::string socket = pipe_socket_path(pipe_name);
  return ::access(socket.c_str(), F_OK) == 0 && ::access((socket + ".lock").c_str(), F_OK) == 0;
}

// Not the opposite of pipe_files_exist: with just one of the two files present, both functions
// return false.
bool no_pipe_files(const std::string& pipe_name) {
  const std::string socket = pipe_socket_path(pipe_name);
  return ::access(socket.c_str(), F_OK) != 0 && ::access((socket + ".lock").c_str(), F_OK) != 0;
}

TEST(PipeTest, AConversationCarriesMessagesBothWays) {
  testing::TempMachine machine;
  Pipe server = create_named_pipe(name);
  ASSERT_TRUE(server) << last_error();
  // The client needs its own thread because the server's connect and reads block until it acts. A
  // failed ASSERT in here leaves only the lambda, not the test.
  std::thread client_side([] {
    Pipe client = open_named_pipe(name);
    ASSERT_TRUE(client);
    std::size_t done = 0;
    // The 12 bytes are 8 of header and 4 of body; the server takes them in two reads, so one write
    // need not match one read.
    ASSERT_TRUE(write_pipe(client, "header--body", 12, done));
    char answer[3] = {};
    ASSERT_TRUE(read_pipe(client, answer, 2, done));
    EXPECT_STREQ(answer, "ok");
  });
  ASSERT_TRUE(connect_named_pipe(server, 5000));
  char header[8];
  char body[4];
  std::size_t got = 0;
  ASSERT_TRUE(read_pipe(server, header, sizeof header, got));
  EXPECT_EQ(got, 8u);
  ASSERT_TRUE(read_pipe(server, body, sizeof body, got));
  EXPECT_EQ(std::string(body, got), "body");
  std::uint32_t pid = 0;
  // Starting from 1, a uid that was never filled in cannot pass for root's 0.
  std::uint32_t uid = 1;
  ASSERT_TRUE(pipe_peer(server, pid, uid));
  EXPECT_EQ(uid, ::geteuid());
  ASSERT_TRUE(write_pipe(server, "ok", 2, got));
  // The client's Pipe is destroyed when the lambda ends, so after the join its end is certainly
  // closed, which the checks below rely on.
  client_side.join();
  // The client has gone: reading gives 109, writing 232.
  EXPECT_FALSE(read_pipe(server, body, 1, got));
  EXPECT_EQ(last_error(), error_broken_pipe);
  EXPECT_FALSE(write_pipe(server, "x", 1, got));
  EXPECT_EQ(last_error(), error_no_data);
  EXPECT_TRUE(disconnect_named_pipe(server));
}

// A byte-mode read takes what has come, several writes at once, without
// waiting for the count asked for; then the end of the stream.
TEST(PipeTest, ReadingWhatThePipeHoldsTakesSeveralWritesAtOnce) {
  testing::TempMachine machine;
  Pipe server = create_named_pipe(name);
  ASSERT_TRUE(server) << last_error();
  // Opening succeeds before the server has called connect, which lets one thread play both ends.
  Pipe client = open_named_pipe(name);
  ASSERT_TRUE(client) << last_error();
  ASSERT_TRUE(connect_named_pipe(server, 5000));
  std::size_t done = 0;
  ASSERT_TRUE(write_pipe(server, "first", 5, done));
  ASSERT_TRUE(write_pipe(server, "+second", 7, done));
  char buffer[100];
  std::string got;
  // A read may return "first" alone or both writes together, so the loop collects until 5 + 7 = 12
  // bytes are in.
  while (got.size() < 12) {
    ASSERT_TRUE(read_pipe_some(client, buffer, sizeof buffer, done));
    ASSERT_GT(done, 0u);
    got.append(buffer, done);
  }
  EXPECT_EQ(got, "first+second");
  ASSERT_TRUE(write_pipe(server, "last", 4, done));
  ASSERT_TRUE(read_pipe_some(client, buffer, 2, done));
  EXPECT_EQ(std::string(buffer, done), "la");
  // The two bytes not yet read outlive the disconnect: the client still gets "st", and only the
  // read after that reports the broken pipe.
  ASSERT_TRUE(disconnect_named_pipe(server));
  ASSERT_TRUE(read_pipe_some(client, buffer, sizeof buffer, done));
  EXPECT_EQ(std::string(buffer, done), "st");
  EXPECT_FALSE(read_pipe_some(client, buffer, sizeof buffer, done));
  EXPECT_EQ(last_error(), error_broken_pipe);
  EXPECT_EQ(done, 0u);
}

TEST(PipeTest, MissingBusyAndTimedOutPipesHaveTheirCodes) {
  testing::TempMachine machine;
  EXPECT_FALSE(open_named_pipe(name));
  EXPECT_EQ(last_error(), error_file_not_found);
  EXPECT_FALSE(wait_named_pipe(name, 100));
  EXPECT_EQ(last_error(), error_file_not_found);
  Pipe server = create_named_pipe(name);
  ASSERT_TRUE(server);
  // A name has one server at a time; a second create fails while the first is alive.
  EXPECT_FALSE(create_named_pipe(name));
  EXPECT_EQ(last_error(), error_pipe_busy);
  EXPECT_FALSE(connect_named_pipe(server, 50));
  EXPECT_EQ(last_error(), error_wait_timeout);
  // The timed-out connect left the server usable, so waiting for the pipe succeeds.
  EXPECT_TRUE(wait_named_pipe(name, 10));
  server.close();
  EXPECT_FALSE(open_named_pipe(name));
  EXPECT_EQ(last_error(), error_file_not_found);
  // Only the local form with "." as the machine is accepted.
  EXPECT_FALSE(create_named_pipe("\\\\server\\x"));
  EXPECT_EQ(last_error(), error_bad_pathname);
}

TEST(PipeTest, OnlyTheOwnersAccountAndRootReachAPipe) {
  testing::TempMachine machine;
  Pipe server = create_named_pipe(name);
  ASSERT_TRUE(server);
  EXPECT_EQ(testing::run_role("open_pipe", name, true), static_cast<int>(error_access_denied));
}

TEST(PipeTest, AClientRefusesAPipeServedByAnotherAccount) {
  testing::TempMachine machine;
  pipe_socket_path(name);  // makes the shared folder
  testing::child impostor = testing::start_role("serve_pipe", name, true);
  ASSERT_TRUE(testing::wait_until_ready(impostor));
  // The name leads to a live pipe, but its server runs under another account, so the open itself
  // fails and no data is exchanged.
  EXPECT_FALSE(open_named_pipe(name));
  EXPECT_EQ(last_error(), error_access_denied);
  ::kill(impostor.pid, SIGKILL);
  testing::wait_for_exit(impostor);
}

TEST(PipeTest, ADetachedClientIsServedWhileTheNextOneConnects) {
  testing::TempMachine machine;
  Pipe server = create_named_pipe(name);
  ASSERT_TRUE(server);
  Pipe slow = open_named_pipe(name);
  std::size_t done = 0;
  // Written before the server accepts this client; the bytes wait in the connection until they are
  // read.
  ASSERT_TRUE(write_pipe(slow, "half", 4, done));
  ASSERT_TRUE(connect_named_pipe(server, 5000));
  // The client moves to a Pipe of its own and the server is free for the next one. A second detach
  // finds no client and fails.
  Pipe first = detach_pipe_client(server);
  ASSERT_TRUE(first.connected());
  EXPECT_FALSE(detach_pipe_client(server));
  EXPECT_EQ(last_error(), error_pipe_not_connected);
  Pipe quick = open_named_pipe(name);
  ASSERT_TRUE(write_pipe(quick, "whole message", 13, done));
  ASSERT_TRUE(connect_named_pipe(server, 5000));
  char buffer[16] = {};
  std::size_t got = 0;
  ASSERT_TRUE(read_pipe_within(server, buffer, 13, got, 5000));
  EXPECT_EQ(std::string(buffer, got), "whole message");
  // The slow client's message never completes: the read gives up with what came.
  EXPECT_FALSE(read_pipe_within(first, buffer, 8, got, 100));
  EXPECT_EQ(last_error(), error_sem_timeout);
  EXPECT_EQ(std::string(buffer, got), "half");
  slow.close();
  EXPECT_FALSE(read_pipe_within(first, buffer, 8, got, 5000));
  EXPECT_EQ(last_error(), error_broken_pipe);
}

TEST(PipeTest, LongNamesAreHashedIntoTheSocketPathLimit) {
  testing::TempMachine machine;
  const std::string long_name = "\\\\.\\pipe\\" + std::string(200, 'p');
  // A Linux socket address has 108 bytes for the path including its NUL, so the path must be
  // shorter. Cutting the name off would make the two names below collide.
  EXPECT_LT(pipe_socket_path(long_name).size(), 108u);
  EXPECT_NE(pipe_socket_path(long_name), pipe_socket_path(long_name + "q"));
  Pipe server = create_named_pipe(long_name);
  ASSERT_TRUE(server);
  EXPECT_TRUE(open_named_pipe(long_name));
}

TEST(PipeTest, ATerminationSignalEndsTheProcessAndRemovesItsPipes) {
  testing::TempMachine machine;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    testing::child server = testing::start_role("serve_pipe_until_signal", name);
    ASSERT_TRUE(testing::wait_until_ready(server));
    ASSERT_TRUE(pipe_files_exist(name));
    ::kill(server.pid, signal_number);
    // For SIGTERM, number 15, the expected status is 143.
    EXPECT_EQ(testing::wait_for_exit(server), 128 + signal_number);
    EXPECT_TRUE(no_pipe_files(name)) << "signal " << signal_number;
  }
}

TEST(PipeTest, TheNextPipeRemovesWhatEndedProcessesLeftAndNothingOfTheLiving) {
  testing::TempMachine machine;
  const std::string living = name + "_living";
  const std::string killed = name + "_killed";
  const std::string other_account = name + "_other";
  pipe_socket_path(name);  // makes the shared folder
  testing::child keeps = testing::start_role("serve_pipe", living);
  testing::child dies = testing::start_role("serve_pipe", killed);
  testing::child foreign = testing::start_role("serve_pipe", other_account, true);
  for (const auto* child : {&keeps, &dies, &foreign}) ASSERT_TRUE(testing::wait_until_ready(*child));
  ::kill(dies.pid, SIGKILL);
  testing::wait_for_exit(dies);
  // SIGKILL cannot be caught, so the process had no chance to remove its files.
  ASSERT_TRUE(pipe_files_exist(killed));

  // Creating a pipe under a different name is what clears away the dead server's files.
  Pipe next = create_named_pipe(name);
  ASSERT_TRUE(next) << last_error();
  EXPECT_TRUE(no_pipe_files(killed));
  EXPECT_TRUE(pipe_files_exist(living));
  EXPECT_TRUE(pipe_files_exist(other_account));
  // This client ends the living server's wait and so its process, which is why the file checks
  // come first.
  EXPECT_TRUE(open_named_pipe(living));
  // The name of the ended process is free again.
  EXPECT_TRUE(create_named_pipe(killed));
  for (auto* child : {&keeps, &foreign}) {
    ::kill(child->pid, SIGKILL);
    testing::wait_for_exit(*child);
  }
}

}  // namespace
}  // namespace winenv
