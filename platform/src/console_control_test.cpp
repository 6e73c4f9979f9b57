#include "winenv/console_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "../testing/child_role.h"

namespace winenv {
namespace {

// Catches the events, then sends itself the signal named by the argument
// ("ignored-" first: one the process was started to ignore). Exits 10 when
// the event was recorded, 11 when it was not (and the process lived on).
WINENV_CHILD_ROLE(console_event) {
  std::string name = argument;
  if (name.rfind("ignored-", 0) == 0) {
    name = name.substr(8);
    ::signal(name == "INT" ? SIGINT : name == "TERM" ? SIGTERM : SIGHUP, SIG_IGN);
  }
  if (!catch_console_control_events() || console_control_event_received()) return 1;
  ::kill(::getpid(), name == "INT" ? SIGINT : name == "TERM" ? SIGTERM : SIGHUP);
  return console_control_event_received() ? 10 : 11;
}

TEST(ConsoleControlTest, EventsAreRecordedInsteadOfEndingTheProcess) {
  const struct {
    const char* argument;
    int status;
  } rows[] = {
      {"INT", 10}, {"TERM", 10}, {"HUP", 10}, {"ignored-INT", 11}, {"ignored-HUP", 11},
  };
  for (const auto& row : rows) EXPECT_EQ(testing::run_role("console_event", row.argument), row.status) << row.argument;
}

}  // namespace
}  // namespace winenv
