/*
 * Runs this test binary again as a second process that plays one named role. Roles enter the table
 * during static initialisation; start_role passes the role and its argument in the environment,
 * and run_requested_role finds them there in the new process. The parent follows the child through
 * a pipe on its standard output and reaps it with wait_for_exit.
 */
#include "child_role.h"

#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace winenv::testing {
namespace {

std::map<std::string, role_function>& roles() {
  // Built on first use, because roles register from the static initialisers of other source files,
  // whose order is not fixed.
  static std::map<std::string, role_function> table;
  return table;
}

}  // namespace

bool register_role(const char* name, role_function function) {
  roles()[name] = function;
  return true;
}

bool run_requested_role(int& status) {
  const char* role = std::getenv("WINENV_TEST_ROLE");
  if (role == nullptr) return false;
  const char* argument = std::getenv("WINENV_TEST_ARGUMENT");
  const auto found = roles().find(role);
  status = found == roles().end() ? 125 : found->second(argument != nullptr ? argument : "");
  return true;
}

child start_role(const std::string& role, const std::string& argument, bool as_unprivileged) {
  winenv::Descriptor output;
  winenv::Descriptor child_end;
  if (!winenv::open_pipe(output, child_end)) return {};
  // Taken before the fork, so that the child can tell whether its parent was already gone when the
  // death signal was set.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(child_end.get(), 1);
    ::setenv("WINENV_TEST_ROLE", role.c_str(), 1);
    ::setenv("WINENV_TEST_ARGUMENT", argument.c_str(), 1);
    // The user comes last: once it is given up, the process may no longer change its groups.
    if (as_unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    // A child must not outlive a test that failed or was killed before
    // waiting for it: an orphan holding a lock or a file open would break
    // later runs. (Set after the change of user, which clears it.)
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(125);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    ::execv(self, argv);
    ::_exit(127);
  }
  return child{pid, std::move(output)};
}

bool wait_until_ready(const child& c) {
  std::string line;
  char ch = 0;
  // Reads single bytes so that nothing after the "ready" line is taken from the pipe. Other lines
  // are skipped, and the end of the output gives false.
  while (::read(c.output.get(), &ch, 1) == 1) {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    if (line == "ready") return true;
    line.clear();
  }
  return false;
}

int wait_for_exit(child& c) {
  int status = 0;
  if (c.pid > 0) ::waitpid(c.pid, &status, 0);
  // Forgets the pid, so that a second call cannot wait for a process that has already been reaped.
  c = child{};
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_role(const std::string& role, const std::string& argument, bool as_unprivileged) {
  child c = start_role(role, argument, as_unprivileged);
  return wait_for_exit(c);
}

}  // namespace winenv::testing
