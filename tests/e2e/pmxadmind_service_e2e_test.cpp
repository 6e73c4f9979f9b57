// pmxadmind's service registration on an installed web server: a service
// name that could not stand quoted in the service's program line is refused
// before anything is registered.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

using harness::run_result;
using harness::Sandbox;

// Installs services by running the real program in a sandbox, then reads the sandbox's registry
// with winreg to see what was left there. Refused names must give status 1, an error that names
// the service, and no program line in the registry. A plain name is installed last, which shows
// that the same command works otherwise.
const std::string program = "webserver/admin/bin/pmxadmind";

TEST(AdminServiceTest, ANameThatCannotBeQuotedIsRefused) {
  Sandbox sandbox;
  const std::string root = sandbox.prefix() + "/webserver";
  sandbox.write_file(root + "/conf/test.conf", "ServerName admin.test\nListen 127.0.0.1:1\nPidFile logs/test.pid\n");
  for (const std::string name : {"q\" -D \"X", "q\"", "tab\tname", "line\nend"}) {
    const run_result installed =
        sandbox.run(program, {"-d", root, "-f", "conf/test.conf", "-k", "install", "-n", name});
    EXPECT_EQ(installed.status, 1) << name;
    EXPECT_NE(installed.err.find("could not install the service \"" + name +
                                 "\": The filename, directory name, or volume label syntax is incorrect."),
              std::string::npos)
        << installed.err;
    // Searches the whole Services tree, because a key made from a bad name might not carry that
    // name; the word runservice would give it away.
    const run_result query = sandbox.run("bin/winreg", {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Services", "/s"});
    EXPECT_EQ(query.out.find("runservice"), std::string::npos) << name << ": " << query.out;
  }
  const run_result plain = sandbox.run(program, {"-d", root, "-f", "conf/test.conf", "-k", "install", "-n", "Plain"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  const run_result query = sandbox.run("bin/winreg", {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Plain"});
  EXPECT_NE(query.out.find("-k runservice -n \"Plain\""), std::string::npos) << query.out;
}

}  // namespace
