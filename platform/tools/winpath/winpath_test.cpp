// winpath run as an administrator runs it, on a private machine: Windows
// paths whose names hold double-byte characters map to one host name per
// name and back, and the single-byte code page keeps every '\' a separator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scoped_environment.h"
#include "temp_machine.h"
#include "winenv/code_page.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/path.h"
#include "winenv/process.h"

namespace winenv {
namespace {

using testing::TempMachine;

// winpath's standard output; the test fails when it does not exit 0.
std::string winpath(const TempMachine& machine, const std::string& option, const std::string& path) {
  const std::string out_file = machine.win("winpath.out");
  File out = open_file(out_file, generic_write, share_read, disposition::create_always);
  process_start start;
  start.application = to_windows_path(WINPATH_PROGRAM);
  start.arguments = {option, path};
  start.standard_output = out.native();
  Process child = create_process(start);
  EXPECT_TRUE(child) << last_error();
  wait_for_process(child, infinite);
  std::uint32_t code = 1;
  EXPECT_TRUE(get_exit_code_process(child, code));
  EXPECT_EQ(code, 0u) << option << " " << path;
  return testing::read_host_file(machine.host("winpath.out"));
}

TEST(WinpathTest, DoubleByteNamesMapToOneHostNameEachWay) {
  TempMachine machine;
  testing::ScopedEnvironment env;
  env.set("WINENV_CODEPAGE", "932");
  const auto shift_jis = [](const char* utf8) { return text_from_utf8(utf8).value_or("?"); };
  ASSERT_EQ(shift_jis("表示ソ"), "\x95\x5C\x8E\xA6\x83\x5C");  // two characters end in '\'
  for (const char* utf8 : {"表示ソ", "能", "十", "予"}) {
    const std::string name = shift_jis(utf8);
    const std::string windows = "C:\\Velmora\\" + name + "\\bin";
    const std::string host = machine.root() + "/drive_c/Velmora/" + name + "/bin";
    EXPECT_EQ(winpath(machine, "-u", windows), host + "\n") << utf8;
    EXPECT_EQ(winpath(machine, "-w", host), windows + "\n") << utf8;
  }
  env.set("WINENV_CODEPAGE", std::nullopt);
  EXPECT_EQ(winpath(machine, "-u", "C:\\Velmora\\\x95\x5C\x8E\xA6\x83\x5C"),
            machine.root() + "/drive_c/Velmora/\x95/\x8E\xA6\x83/\n");
}

}  // namespace
}  // namespace winenv
