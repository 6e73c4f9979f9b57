// winsc as administrators and the demo use it: create, show and delete a
// service, the registry key behind it, bad command lines and a user who may
// not change services.
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace {

using harness::run_result;
using harness::Sandbox;

// Follows services through winsc from creation to deletion, checking its text and exit status and,
// through winreg, the registry key behind a service. The first test walks one service through its
// whole life, the second feeds in command lines that must fail, and the third repeats reads and
// writes as an unprivileged user. Services are created as the normal user first, because the later
// steps look them up, clash with them or try to delete them.
const std::string winsc = "bin/winsc";

class WinscTest : public ::testing::Test {
 protected:
  run_result sc(const std::vector<std::string>& arguments, const harness::run_options& options = {}) {
    return sandbox.run(winsc, arguments, options);
  }
  Sandbox sandbox;
};

TEST_F(WinscTest, CreateShowsAndDeletesAServiceKeptInTheRegistry) {
  // An option and its value are separate arguments. The quotes inside the binPath value belong to
  // the data and must come back in the listing. The slash in the depend value separates two names,
  // shown below on two lines.
  const auto created = sc({"create", "web1", "binPath=", "\"C:\\web\\rovedo.exe\" -k runservice",
                           "DisplayName=", "web 1", "start=", "auto", "depend=", "Tcpip/Afd"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, "[SC] CreateService SUCCESS\n");

  // Asked for as WEB1, the service is found and shown under the name it was created with.
  const auto config = sc({"qc", "WEB1"});
  EXPECT_EQ(config.status, 0) << config.err;
  // Type, error control and start name were not given on the command line, so these lines pin the
  // defaults. Empty fields still print their label with a space after the colon.
  EXPECT_EQ(config.out,
            "[SC] QueryServiceConfig SUCCESS\n\n"
            "SERVICE_NAME: web1\n"
            "        TYPE               : 10  WIN32_OWN_PROCESS\n"
            "        START_TYPE         : 2   AUTO_START\n"
            "        ERROR_CONTROL      : 1   NORMAL\n"
            "        BINARY_PATH_NAME   : \"C:\\web\\rovedo.exe\" -k runservice\n"
            "        LOAD_ORDER_GROUP   : \n"
            "        TAG                : 0\n"
            "        DISPLAY_NAME       : web 1\n"
            "        DEPENDENCIES       : Tcpip\n"
            "                           : Afd\n"
            "        SERVICE_START_NAME : LocalSystem\n");

  // Goes round winsc to the stored value: start= auto is kept as 2, the same number that qc
  // prints.
  const auto key =
      sandbox.run("bin/winreg", {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\web1", "/v", "Start"});
  EXPECT_NE(key.out.find("Start    REG_DWORD    0x2"), std::string::npos) << key.out;

  const auto listed = sc({"query"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("SERVICE_NAME: web1\nDISPLAY_NAME: web 1\n"), std::string::npos) << listed.out;
  EXPECT_NE(sc({"query", "web1"}).out.find("        STATE              : 1  STOPPED\n"), std::string::npos);

  const auto deleted = sc({"delete", "Web1"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "[SC] DeleteService SUCCESS\n");
  // Status 1 is how winreg reports a key it cannot find, so the deletion must have removed the
  // whole key.
  EXPECT_EQ(sandbox.run("bin/winreg", {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\web1"}).status, 1);
}

TEST_F(WinscTest, FailuresAreOneLineAndStatusOne) {
  // Here the option and its value are joined in one argument, a form that must work too. The
  // service gives the rows below something to clash with.
  ASSERT_EQ(sc({"create", "web1", "binPath=x", "DisplayName=", "web 1"}).status, 0);
  struct row {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The second row uses a free service name but a display name that web1 holds, apart from case.
  // Several rows share the name web2, which works because each of those creates fails and leaves
  // nothing behind.
  const row rows[] = {
      {{"create", "WEB1", "binPath=", "y"},
       "ERROR: CreateService failed: The specified service already exists. (error 1073): 'WEB1'\n"},
      {{"create", "web2", "binPath=", "y", "DisplayName=", "WEB 1"},
       "ERROR: CreateService failed: The name is already in use as either a service name or a service display name. "
       "(error 1078): 'web2'\n"},
      {{"qc", "web9"},
       "ERROR: OpenService failed: The specified service does not exist as an installed service. (error 1060): "
       "'web9'\n"},
      {{"delete", "web9"},
       "ERROR: OpenService failed: The specified service does not exist as an installed service. (error 1060): "
       "'web9'\n"},
      {{"create", "a/b", "binPath=", "y"},
       "ERROR: CreateService failed: The filename, directory name, or volume label syntax is incorrect. (error 123): "
       "'a/b'\n"},
      {{"create", "web2"}, "ERROR: Invalid syntax: create needs 'binPath= PROGRAM'.\n"},
      {{"create", "web2", "binPath="}, "ERROR: Invalid syntax: 'binPath=' needs a value.\n"},
      {{"create", "web2", "binPath=", "y", "start=", "later"},
       "ERROR: Invalid syntax: 'start= later' is not a create option.\n"},
      {{"qc"}, "ERROR: Invalid syntax: qc takes one service name.\n"},
      {{"query", "a", "b"}, "ERROR: Invalid syntax: query takes at most one service name.\n"},
      {{"start", "web1"}, "ERROR: Invalid operation: 'start'. Type \"winsc /?\" for usage.\n"},
  };
  for (const auto& r : rows) {
    const auto result = sc(r.arguments);
    EXPECT_EQ(result.status, 1) << r.error;
    // The whole of stderr is compared, so names must be quoted as typed, such as 'WEB1' and not
    // the stored web1.
    EXPECT_EQ(result.err, r.error);
  }
  // Running with no arguments counts as an error, while asking for the usage text is a success.
  EXPECT_EQ(sc({}).status, 1);
  EXPECT_EQ(sc({"/?"}).status, 0);
}

TEST_F(WinscTest, AUserWhoCannotWriteTheRegistryReadsOnly) {
  ASSERT_EQ(sc({"create", "web1", "binPath=", "x"}).status, 0);
  harness::run_options user;
  user.as_unprivileged_user = true;
  EXPECT_EQ(sc({"qc", "web1"}, user).status, 0);
  const auto created = sc({"create", "web2", "binPath=", "x"}, user);
  EXPECT_EQ(created.status, 1);
  // A create is refused on opening the service manager, before the service is reached, so the
  // message names the machine. The delete below gets as far as the service and names web1.
  EXPECT_EQ(created.err, "ERROR: OpenSCManager failed: Access is denied. (error 5): 'local machine'\n");
  const auto deleted = sc({"delete", "web1"}, user);
  EXPECT_EQ(deleted.err, "ERROR: OpenService failed: Access is denied. (error 5): 'web1'\n");
  // The refused delete must have left the service in place.
  EXPECT_EQ(sc({"qc", "web1"}).status, 0);
}

}  // namespace
