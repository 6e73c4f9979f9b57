#include "winenv/process.h"
#include "winenv/descriptor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "../testing/child_role.h"
#include "../testing/scoped_environment.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/path.h"
#include "winenv/privilege.h"

namespace winenv {
namespace {

using testing::TempMachine;

WINENV_CHILD_ROLE(sleep_forever) {
  std::printf("ready\n");
  std::fflush(stdout);
  ::pause();
  return 0;
}

// Opens a process by id as an unprivileged user; exits with the error code.
WINENV_CHILD_ROLE(open_foreign) {
  Process process = open_process(static_cast<std::uint32_t>(std::stoul(argument)));
  return process ? 0 : static_cast<int>(last_error());
}

// Asks for the debug privilege; exits 0 when granted, 1 when not held.
WINENV_CHILD_ROLE(debug_privilege) {
  privilege debug;
  if (!lookup_privilege_value("SeDebugPrivilege", debug) || !adjust_privilege(debug, true)) return 2;
  return last_error() == error_success ? 0 : last_error() == error_not_all_assigned ? 1 : 3;
}

// A shell running the script. A script whose process a test kills runs its
// command with exec: a command left behind as an orphan would hold the
// test's output open, and the test runner would wait for it to end.
process_start shell(const std::string& script) {
  process_start start;
  start.application = "/bin/sh";
  start.arguments = {"-c", script};
  return start;
}

// Writes into a pipe nobody reads: 0 when the write failed with broken pipe
// (and the process lived on); then the status of a child that sends itself
// the broken-pipe signal, which must end it as usual (141).
WINENV_CHILD_ROLE(write_to_closed_pipe) {
  ignore_broken_pipe_signal();
  Descriptor read_end;
  Descriptor write_end;
  if (!open_pipe(read_end, write_end)) return 2;
  read_end.reset();
  if (::write(write_end.get(), "x", 1) != -1 || errno != EPIPE) return 3;
  Process child = create_process(shell("kill -PIPE $$; exit 0"));
  wait_for_process(child, infinite);
  std::uint32_t code = 0;
  get_exit_code_process(child, code);
  return code == 141 ? 0 : 4;
}

// Starts a long child that ends with this process, writes its id into the
// file given and waits to be killed.
WINENV_CHILD_ROLE(start_bound_child) {
  process_start start = shell("exec sleep 30");
  start.ends_with_parent = true;
  Process child = create_process(start);
  if (!child) return 1;
  testing::write_host_file(argument, std::to_string(child.id()));
  std::printf("ready\n");
  std::fflush(stdout);
  ::pause();
  return 0;
}

TEST(ProcessTest, AChildRunsWithEnvironmentDirectoryAndInheritedHandles) {
  TempMachine machine;
  File out = open_file(machine.win("out.txt"), generic_write, share_read, disposition::create_always);
  ASSERT_TRUE(out);
  process_start start = shell("echo \"$GREETING\" >&$FD; pwd >&$FD; exit 7");
  start.environment = std::vector<std::string>{"GREETING=hello there", "FD=" + std::to_string(out.native())};
  start.current_directory = to_windows_path(machine.top());
  start.inherit_handles = true;
  ASSERT_TRUE(out.set_inheritable(true));
  Process child = create_process(start);
  ASSERT_TRUE(child);
  EXPECT_EQ(wait_for_process(child, infinite), wait_object_0);
  std::uint32_t code = 0;
  ASSERT_TRUE(get_exit_code_process(child, code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(testing::read_host_file(machine.host("out.txt")), "hello there\n" + machine.top() + "\n");
}

TEST(ProcessTest, HandlesAreNotInheritedUnlessAskedAndStreamsCanBeRedirected) {
  TempMachine machine;
  File out = open_file(machine.win("streams.txt"), generic_write, share_read, disposition::create_always);
  File probe = open_file(machine.win("probe.txt"), generic_write, share_read, disposition::create_always);
  ASSERT_TRUE(probe.set_inheritable(true));
  process_start start =
      shell("echo to-stdout; (echo x >&" + std::to_string(probe.native()) + ") 2>/dev/null || echo closed");
  start.standard_output = out.native();
  Process child = create_process(start);
  ASSERT_TRUE(child);
  wait_for_process(child, infinite);
  EXPECT_EQ(testing::read_host_file(machine.host("streams.txt")), "to-stdout\nclosed\n");
}

TEST(ProcessTest, AWriteToAClosedPipeFailsInsteadOfEndingTheProgram) {
  EXPECT_EQ(testing::run_role("write_to_closed_pipe", ""), 0);
}

TEST(ProcessTest, AChildBoundToItsParentEndsWhenTheParentIsKilled) {
  TempMachine machine;
  testing::child parent = testing::start_role("start_bound_child", machine.host("pid"));
  ASSERT_TRUE(testing::wait_until_ready(parent));
  Process bound = open_process(static_cast<std::uint32_t>(std::stoul(testing::read_host_file(machine.host("pid")))));
  ASSERT_TRUE(bound);
  ::kill(parent.pid, SIGKILL);
  testing::wait_for_exit(parent);
  EXPECT_EQ(wait_for_process(bound, 10000), wait_object_0);
}

TEST(ProcessTest, StartFailuresHaveTheSystemsCodes) {
  TempMachine machine;
  process_start missing;
  missing.application = machine.win("no-such-program");
  EXPECT_FALSE(create_process(missing));
  EXPECT_EQ(last_error(), error_file_not_found);
  process_start bare;
  bare.application = "no-such-program-anywhere";
  EXPECT_FALSE(create_process(bare));
  EXPECT_EQ(last_error(), error_file_not_found);
  process_start bad_directory = shell("exit 0");
  bad_directory.current_directory = machine.win("nowhere");
  EXPECT_FALSE(create_process(bad_directory));
  EXPECT_EQ(last_error(), error_directory);
}

// A bare program name whose double-byte character has '\' as its second byte
// is looked up along PATH, as every bare name is.
TEST(ProcessTest, ABareDoubleByteNameIsFoundAlongThePath) {
  TempMachine machine;
  testing::ScopedEnvironment env;
  env.set("WINENV_CODEPAGE", "932");
  env.set("PATH", machine.host("bin"));
  const std::string name = "\x95\x5C";  // U+8868
  testing::write_host_file(machine.host("bin/" + name), "#!/bin/sh\nexit 7\n");
  ::chmod(machine.host("bin/" + name).c_str(), 0755);
  process_start start;
  start.application = name;
  Process child = create_process(start);
  ASSERT_TRUE(child) << last_error();
  wait_for_process(child, infinite);
  std::uint32_t code = 0;
  ASSERT_TRUE(get_exit_code_process(child, code));
  EXPECT_EQ(code, 7u);
}

TEST(ProcessTest, AProcessOpenedByIdIsSeenToEndWithinTheWaitSlice) {
  testing::child sleeper = testing::start_role("sleep_forever", "");
  ASSERT_TRUE(testing::wait_until_ready(sleeper));
  Process process = open_process(static_cast<std::uint32_t>(sleeper.pid));
  ASSERT_TRUE(process);
  EXPECT_EQ(process.id(), static_cast<std::uint32_t>(sleeper.pid));
  EXPECT_EQ(wait_for_process(process, 50), wait_timeout);
  std::uint32_t code = 0;
  ASSERT_TRUE(get_exit_code_process(process, code));
  EXPECT_EQ(code, still_active);
  ::kill(sleeper.pid, SIGKILL);
  // A wait of a minute ends long before it would time out (the margin is for a loaded machine).
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_process(process, 60000), wait_object_0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  testing::wait_for_exit(sleeper);
}

TEST(ProcessTest, TerminateSetsTheExitCodeAndAnEndedProcessIsRefused) {
  Process child = create_process(shell("exec sleep 30"));
  ASSERT_TRUE(child);
  ASSERT_TRUE(terminate_process(child, 1));
  EXPECT_EQ(wait_for_process(child, 5000), wait_object_0);
  std::uint32_t code = 0;
  ASSERT_TRUE(get_exit_code_process(child, code));
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(terminate_process(child, 1));
  EXPECT_EQ(last_error(), error_access_denied);
}

TEST(ProcessTest, OpeningNeedsAProcessAndTheRightToSignalIt) {
  Process child = create_process(shell("exec sleep 30"));
  ASSERT_TRUE(child);
  const std::uint32_t id = child.id();
  terminate_process(child, 0);
  wait_for_process(child, infinite);
  child.close();  // reaped: the id names no process now
  EXPECT_FALSE(open_process(id));
  EXPECT_EQ(last_error(), error_invalid_parameter);
  EXPECT_EQ(testing::run_role("open_foreign", std::to_string(::getpid()), true), static_cast<int>(error_access_denied));
}

TEST(ProcessTest, TheDebugPrivilegeIsHeldOnlyWithTheRightToSignalOthers) {
  privilege unknown;
  EXPECT_FALSE(lookup_privilege_value("SeMadeUpPrivilege", unknown));
  EXPECT_EQ(last_error(), error_no_such_privilege);
  EXPECT_EQ(testing::run_role("debug_privilege", ""), ::geteuid() == 0 ? 0 : 1);
  EXPECT_EQ(testing::run_role("debug_privilege", "", true), 1);
}

}  // namespace
}  // namespace winenv
