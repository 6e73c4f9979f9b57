// nuvixsslsetup and nuvixipv6check as the storage suite's operators run them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sandbox.h"

namespace {

using harness::run_result;
using harness::Sandbox;

// Runs two storage commands as separate processes and compares exit status, output streams and log
// text. The fixture fills the sandbox registry with setup-registry before each test; most tests
// then spoil one registry entry, file or library and run nuvixsslsetup again. The script's own
// exit status is expected to come through, while 255 stands for a command that stopped before
// running it. The Ipv6CheckTest cases skip the registry setup and turn on who holds port 23015.
class SslSetupTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps googletest from running the test body, so no test starts on a
  // half-filled registry.
  void SetUp() override { ASSERT_EQ(sandbox.run("share/velmora/setup-registry", {sandbox.prefix()}).status, 0); }
  run_result setup(const std::vector<std::string>& arguments) {
    return sandbox.run("storage/bin/nuvixsslsetup", arguments);
  }
  // ASSERT needs a function that returns void, and it leaves this helper alone: the calling test
  // carries on, already marked as failed.
  void reg(const std::vector<std::string>& arguments) {
    const auto result = sandbox.run("bin/winreg", arguments);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  std::string windows(const std::string& host) const {
    std::string text = host;
    for (char& c : text) c = c == '/' ? '\\' : c;
    return "Z:" + text;
  }
  // Reads the file afresh on each call, so call it after the run whose message is wanted.
  std::string log_text() const { return harness::read_file(sandbox.prefix() + "/storage/log/nuvixcmd1.log"); }
  Sandbox sandbox;
};

TEST_F(SslSetupTest, TheScriptRunsWithTheEnvironmentAndQuotedArguments) {
  // A quote, an empty string and a space are what gets lost when arguments are joined into one
  // command line. The empty one must still count, hence 4 arguments. The first one, 3, comes back
  // as the exit status.
  const auto result = setup({"3", "a\"b", "", "two words"});
  EXPECT_EQ(result.status, 3) << result.err;
  const std::string prefix = windows(sandbox.prefix());
  EXPECT_EQ(result.out, "NUVIX_HOME=" + prefix + "\\storage\nQLOGLIB_CLASS=" + prefix +
                            "\\common\\classes\nQLOGLIB_PATH=" + prefix +
                            "\\common\\bin\narguments: 4\n[\"3\"]\n[\"a\\\"b\"]\n[\"\"]\n[\"two words\"]\n");
  EXPECT_EQ(result.err, "");
  const auto none = setup({});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("arguments: 0\n"), std::string::npos);
  EXPECT_EQ(setup({"0"}).status, 0);
}

TEST_F(SslSetupTest, WithoutTheInstallationKeyTheCommandStops) {
  // With the whole key gone the failure is in opening it, and the log cannot be set up either, so
  // stdout carries the warning as well.
  reg({"delete", "HKLM\\SOFTWARE\\Velmora\\Corvantis Base", "/f"});
  const auto result = setup({"3"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "ZVCS06920-W Log initialization failed.\r\n");
  EXPECT_EQ(result.err,
            "ZVCS06922-E The nuvixsslsetup command will stop because setting an environment variable failed. (details "
            "= An error occurred in an internal function. (function = RegOpenKeyEx, error code = 2))\r\n");
}

TEST_F(SslSetupTest, AMissingClassPathStopsTheCommandAndIsLogged) {
  // Here one value goes and the InstallPath key stays. The log therefore opens, stdout is empty,
  // and the message must appear both on stderr and in the log.
  reg({"delete", "HKLM\\SOFTWARE\\VELMORA\\QLOGLIB2\\QLOG1", "/v", "QlogClassPath", "/f"});
  const auto result = setup({"3"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "");
  const std::string text =
      "The nuvixsslsetup command will stop because setting an environment variable failed. (details = An error "
      "occurred in an internal function. (function = RegQueryValueEx2, error code = 2))";
  EXPECT_EQ(result.err, "ZVCS06922-E " + text + "\r\n");
  EXPECT_NE(log_text().find(" CommonCmd ZVCS06922-E ER   " + text + "\n"), std::string::npos) << log_text();
}

TEST_F(SslSetupTest, ALongInstallationPathIsReadWhole) {
  // The two folder names bring the path past 300 characters, more than the 260 of MAX_PATH, while
  // each name stays below the usual Linux limit of 255 bytes.
  const std::string home = sandbox.work() + "/" + std::string(150, 'h') + "/" + std::string(150, 'i');
  // The script is looked up below InstallPath, so the new home needs its own copy before the
  // registry points there.
  std::filesystem::create_directories(home + "/bin/exec");
  std::filesystem::copy_file(sandbox.prefix() + "/storage/bin/exec/nuvixsslsetupexec.bat",
                             home + "/bin/exec/nuvixsslsetupexec.bat");
  reg({"add", "HKLM\\SOFTWARE\\Velmora\\Corvantis Base", "/v", "InstallPath", "/d", windows(home), "/f"});
  const auto result = setup({"5"});
  EXPECT_EQ(result.status, 5) << result.err;
  EXPECT_NE(result.out.find("NUVIX_HOME=" + windows(home) + "\n"), std::string::npos) << result.out;
}

TEST_F(SslSetupTest, AScriptThatCannotBeStartedIsAFailedStart) {
  const std::string script = sandbox.prefix() + "/storage/bin/exec/nuvixsslsetupexec.bat";
  const struct {
    const char* what;
    // Lambdas that capture nothing convert to a plain function pointer, so these rows must take
    // the path as a parameter.
    void (*make)(const std::string&);
    int error;
  } rows[] = {
      {"missing", [](const std::string&) {}, 2},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }, 5},
      {"fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0755); }, 5},
  };
  for (const auto& row : rows) {
    // Clears whatever the row before left, be it file, folder or FIFO, and does nothing if the
    // path is already absent.
    std::filesystem::remove_all(script);
    row.make(script);
    const auto result = setup({"3"});
    const std::string text =
        "The nuvixsslsetup command will stop because internal processing failed. (details = An error occurred in an "
        "internal function. (function = CreateProcess, error code = " +
        std::to_string(row.error) + "))";
    EXPECT_EQ(result.status, 255) << row.what;
    EXPECT_EQ(result.out, "") << row.what;
    EXPECT_EQ(result.err, "ZVCS06923-E " + text + "\r\n") << row.what;
    EXPECT_NE(log_text().find(" CommonCmd ZVCS06923-E ER   " + text + "\n"), std::string::npos) << row.what;
  }
}

TEST_F(SslSetupTest, AFifoAsTheUserSettingsLeavesTheLogClosedAndTheScriptRuns) {
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would wait forever.
  // The run has to end, and with the script's status 4.
  ASSERT_EQ(::mkfifo((sandbox.prefix() + "/storage/conf/user.conf").c_str(), 0600), 0);
  const auto result = setup({"4"});
  EXPECT_EQ(result.status, 4);
  // rfind with position 0 can match at the start alone, so the warning must come before the
  // script's own output.
  EXPECT_EQ(result.out.rfind("ZVCS06920-W Log initialization failed.\r\n", 0), 0u) << result.out;
}

TEST_F(SslSetupTest, ATraceLibraryWithoutAnEntryPointLeavesTheLogClosed) {
  const std::string libraries = sandbox.work() + "/libs";
  std::filesystem::create_directories(libraries);
  std::filesystem::copy_file(FAKE_QLOG2T_NOTHRESHOLD_DLL, libraries + "/qlog2t.dll");
  // The usual qlog2sys.dll goes beside the replaced qlog2t.dll, so a missing neighbour cannot be
  // the reason the log stays closed.
  std::filesystem::copy_file(sandbox.prefix() + "/common/bin/qlog2sys.dll", libraries + "/qlog2sys.dll");
  // Path00 already has a value from setup-registry, so /f is needed to replace it without a
  // question.
  reg({"add", "HKLM\\SOFTWARE\\VELMORA\\COMMON_DLL\\PathName", "/v", "Path00", "/d", windows(libraries), "/f"});
  const auto result = setup({"4"});
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out.rfind("ZVCS06920-W Log initialization failed.\r\n", 0), 0u) << result.out;
}

// One test: the runs must not race for port 23015.
TEST(Ipv6CheckTest, ZeroOnAFreePortEveryTimeAnd253WhileItIsHeld) {
  Sandbox sandbox;
  // The second run shows that the first one left the port free behind it.
  for (int run = 0; run < 2; ++run) {
    const auto result = sandbox.run("storage/bin/nuvixipv6check", {"ignored"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
  }
  // This socket is bound but never listens; the bind alone is enough to hold the port.
  const int holder = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(23015);
  address.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(sandbox.run("storage/bin/nuvixipv6check", {}).status, 253);
  ::close(holder);
  // Back to 0 once the holder is closed, so the 253 came from the held port and not from the host.
  EXPECT_EQ(sandbox.run("storage/bin/nuvixipv6check", {}).status, 0);
  // An IPv4 socket on the port leaves the IPv6 port free.
  const int ipv4 = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in ipv4_address{};
  ipv4_address.sin_family = AF_INET;
  ipv4_address.sin_port = htons(23015);
  ipv4_address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(ipv4, reinterpret_cast<sockaddr*>(&ipv4_address), sizeof ipv4_address), 0);
  // On Linux a dual-stack wildcard bind would clash with this IPv4 one, so 0 depends on the check
  // claiming the port for IPv6 alone.
  EXPECT_EQ(sandbox.run("storage/bin/nuvixipv6check", {}).status, 0);
  ::close(ipv4);
}

TEST(Ipv6CheckTest, AHostWithoutAnIpv6StackGives254) {
  Sandbox sandbox;
  // The check is handed to the NO_IPV6 program as its argument instead of being run directly. Its
  // status 254 is kept apart from the 253 of a held port.
  const auto result = harness::run_program(NO_IPV6, {sandbox.prefix() + "/storage/bin/nuvixipv6check"}, {});
  EXPECT_EQ(result.status, 254) << result.err;
}

}  // namespace
