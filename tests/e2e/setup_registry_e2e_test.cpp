// setup-registry writes what an installation needs, in Windows form.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// Runs setup-registry on the sandbox prefix, then reads the registry back through winreg, so one
// program's writes are checked by another program's reads. The setup run has to succeed first,
// because the later queries depend on what it stored. Paths are expected on drive Z: with
// backslashes.
TEST(SetupRegistry, WritesTheInstallationValuesInWindowsForm) {
  harness::Sandbox sandbox;
  const auto setup = sandbox.run("share/velmora/setup-registry", {sandbox.prefix()});
  ASSERT_EQ(setup.status, 0) << setup.err;
  // A prefix of /a/b becomes Z:\a\b here.
  const std::string prefix = "Z:" + [&] {
    std::string text = sandbox.prefix();
    for (char& c : text) c = c == '/' ? '\\' : c;
    return text;
  }();
  struct row {
    const char* key;
    const char* name;
    std::string data;
  };
  const row rows[] = {
      {"HKLM\\SOFTWARE\\VELMORA\\COMMON_DLL\\PathName", "Path00", prefix + "\\common\\bin"},
      {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\Program Files"},
      {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir", "C:\\Program Files\\Common Files"},
      {"HKLM\\SOFTWARE\\Velmora\\Corvantis Base", "InstallPath", prefix + "\\storage"},
      {"HKLM\\SOFTWARE\\VELMORA\\QLOGLIB2\\QLOG1", "QlogClassPath", prefix + "\\common\\classes"},
  };
  for (const auto& r : rows) {
    const auto result = sandbox.run("bin/winreg", {"query", r.key, "/v", r.name});
    ASSERT_EQ(result.status, 0) << r.key << ": " << result.err;
    // The closing newline pins the end of the data, so a longer path that merely starts the same
    // way does not match.
    EXPECT_NE(result.out.find("    " + std::string(r.name) + "    REG_SZ    " + r.data + "\n"), std::string::npos)
        << result.out;
  }
  // No value is named, so this asks just that the key exists.
  const auto environment =
      sandbox.run("bin/winreg", {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"});
  EXPECT_EQ(environment.status, 0) << environment.err;
}

}  // namespace
