// Cross-process tests run this test binary again as the other process: the
// environment variable WINENV_TEST_ROLE selects a role registered with
// WINENV_CHILD_ROLE, and the role's return value is the child's exit status.
#pragma once

#include <sys/types.h>

#include <string>

#include "winenv/descriptor.h"

namespace winenv::testing {

using role_function = int (*)(const std::string& argument);

// Registers a role (used through WINENV_CHILD_ROLE at namespace scope).
bool register_role(const char* name, role_function function);

// Runs the role named by WINENV_TEST_ROLE if there is one; returns true when
// it did (main then exits with *status).
bool run_requested_role(int& status);

struct child {
  pid_t pid = -1;
  winenv::Descriptor output;  // read end of the child's standard output
};

// Starts this binary in a role; as_unprivileged runs it as uid/gid 65534.
child start_role(const std::string& role, const std::string& argument, bool as_unprivileged = false);
// Reads the child's output until it prints a line "ready".
bool wait_until_ready(const child& c);
// Waits for the child and returns its exit status (128 + signal if killed).
int wait_for_exit(child& c);
// start_role + wait_for_exit.
int run_role(const std::string& role, const std::string& argument, bool as_unprivileged = false);

}  // namespace winenv::testing

#define WINENV_CHILD_ROLE(name)                                                               \
  static int name##_role(const std::string& argument);                                        \
  static const bool name##_registered = ::winenv::testing::register_role(#name, name##_role); \
  static int name##_role([[maybe_unused]] const std::string& argument)
