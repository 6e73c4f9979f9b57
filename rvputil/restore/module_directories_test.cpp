/*
 * Checks how module directories are worked out from their descriptions: cutting trailing
 * components, the three ways of finding a directory, and the reading of PATCH.INI with its log.
 * The first part is a plain table of paths. The fixture then sets up one real directory for each
 * way, through the Windows directory, a registry value and an INI file, and its resolve() passes
 * descriptions straight to resolve_install_directories without a PATCH.INI. Failing descriptions
 * are tried twice, with and without nocheckmoduleblock, to separate modules that may be absent
 * from descriptions that are wrong.
 */
#include "module_directories.h"

#include <filesystem>

#include "component_restore.h"
#include "run_log.h"
#include "rvputil_fixture.h"
#include "scoped_environment.h"
#include "winenv/path.h"

namespace rvputil {
namespace {

namespace fs = std::filesystem;
using winenv::testing::write_host_file;

TEST(StripTrailingComponentsTest, CutsAtTheCountedSeparatorAndKeepsDoubleByteCharacters) {
  struct row {
    const char* code_page;
    std::string path;
    int count;
    const char* expected;  // nullptr: too few components
  };
  // The last two rows hold the same bytes. With code page 932 they end in one double-byte
  // character, and the cut falls before it; without it the final 5C is a separator of its own, and
  // the cut leaves a lone 95.
  const row rows[] = {
      {nullptr, "C:\\a\\b\\c", 0, "C:\\a\\b\\c"},
      {nullptr, "C:\\a\\b\\c", 2, "C:\\a"},
      {nullptr, "C:\\a", 1, "C:\\"},
      {nullptr, "C:\\a", 2, nullptr},
      {nullptr, "\\a", 1, nullptr},  // the first character never counts
      {"932", "C:\\d\\\x95\x5C", 1, "C:\\d"},
      {nullptr, "C:\\d\\\x95\x5C", 1, "C:\\d\\\x95"},
  };
  for (const row& r : rows) {
    winenv::testing::ScopedEnvironment env;
    // Each row sets or clears the code page itself, so the outcome does not depend on the row
    // before it.
    env.set("WINENV_CODEPAGE", r.code_page != nullptr ? std::optional<std::string>(r.code_page) : std::nullopt);
    // The function cuts in place, so it works on a copy; the messages below can then still name
    // the input.
    std::string path = r.path;
    EXPECT_EQ(strip_trailing_components(path, r.count), r.expected != nullptr) << r.path;
    if (r.expected != nullptr) {
      EXPECT_EQ(path, r.expected) << r.path;
    }
  }
}

class ModuleDirectoriesTest : public testing::RvputilTest {
 protected:
  void SetUp() override {
    std::string windows;
    ASSERT_TRUE(winenv::to_host_path(winenv::windows_directory() + "\\app\\bin", windows));
    // Goes through the host path because the Windows directory is a path inside the emulated
    // machine. The test later cuts bin off and expects app.
    fs::create_directories(windows);
    fs::create_directories(machine.host("regdir"));
    fs::create_directories(machine.host("iniroot/a/b"));
    // Home lies two levels below iniroot, to be cut again by a systembase of 2. Empty is there for
    // the case of a key without a value.
    write_host_file(machine.host("setup.ini"), "[Dirs]\r\nHome=" + machine.win("iniroot") + "\\a\\b\r\nEmpty=\r\n");
    // shown() doubles the backslashes, which the .reg format requires inside quoted strings.
    import_registry("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\r\n\"Home\"=\"" +
                    testing::shown(machine.win("regdir")) + "\"\r\n");
  }
  // The main directory inst is never created here; the resolver does not ask for it.
  int resolve(const std::vector<ModuleDescription>& descriptions, std::vector<ModuleEntry>& modules,
              bool no_check_module_block = false) {
    PatchIni ini;
    ini.no_check_module_block = no_check_module_block;
    ini.modules = descriptions;
    return resolve_install_directories(winenv::no_window, machine.win("inst"), ini, modules);
  }
};

TEST_F(ModuleDirectoriesTest, ModulesAreFoundByPathRegistryAndIniFileLessTrailingComponents) {
  std::vector<ModuleEntry> modules;
  ASSERT_EQ(resolve({{"win", "PATH", "%WINDOWS%\\app\\bin", 1},
                     {"reg", "REGISTRY", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme:Home", 0},
                     {"ini", "INIFILE", machine.win("setup.ini") + ":Dirs:Home", 2}},
                    modules),
            result_ok);
  // One more than the descriptions, because entry 0 is the main module. Checked with ASSERT, since
  // the lines below index up to 3.
  ASSERT_EQ(modules.size(), 4u);
  EXPECT_EQ(modules[0].name, "");
  EXPECT_EQ(modules[0].install_dir, machine.win("inst"));
  EXPECT_EQ(modules[1].install_dir, winenv::windows_directory() + "\\app");
  EXPECT_EQ(modules[2].install_dir, machine.win("regdir"));
  EXPECT_EQ(modules[3].install_dir, machine.win("iniroot"));
  // An empty transcript means that no error box was shown on the way.
  EXPECT_EQ(transcript(), "");
}

TEST_F(ModuleDirectoriesTest, WhatCannotBeFoundIsAnErrorOrSkippedWhenModulesMayBeAbsent) {
  struct row {
    ModuleDescription module;
    int result;
    std::string message;  // "" when skipped under nocheckmoduleblock
    // True where the module is merely absent: no directory, no INI file, no registry value. False
    // where the description is wrong, which must give the same error with nocheckmoduleblock as
    // without it.
    bool skipped_without_check;
  };
  const std::string ini = machine.win("setup.ini");
  // What is wrong with the others: "C:\x" has one component to cut and not two, 9 is more than the
  // path in setup.ini has, "path" is in the wrong case, "Dirs:Home" lacks the file part, and Empty
  // has no value. The name stands second in "(systembase)m" for INIFILE but first in
  // "(m)systembase" for PATH.
  const row rows[] = {
      {{"m", "PATH", machine.win("nowhere"), 0},
       result_missing,
       "Installation directory: " + machine.win("nowhere") + " not found.",
       true},
      {{"m", "PATH", "C:\\x", 2}, result_invalid, "(m)systembase is not valid.", false},
      {{"m", "INIFILE", ini + ":Dirs:Home", 9}, result_invalid, "(systembase)m is not valid.", false},
      {{"m", "path", "C:\\", 0}, result_invalid, "(installdirtype)m is not valid.", false},
      {{"m", "INIFILE", "Dirs:Home", 0}, result_invalid, "(installdirval)m is not valid.", false},
      {{"m", "INIFILE", machine.win("none.ini") + ":Dirs:Home", 0},
       result_missing,
       machine.win("none.ini") + " is not found.",
       true},
      {{"m", "INIFILE", ini + ":Dirs:Empty", 0}, result_invalid, "(Dirs)" + ini + " is not present.", false},
      {{"m", "REGISTRY", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme:None", 0},
       result_missing,
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme:None is not found.",
       true},
  };
  for (const row& r : rows) {
    std::vector<ModuleEntry> modules;
    // The transcript grows over all rows, so the search starts where this row begins; a box from
    // an earlier row cannot satisfy it.
    const std::size_t shown_before = transcript().size();
    EXPECT_EQ(resolve({r.module}, modules), r.result) << r.message;
    EXPECT_NE(transcript().find("\"" + testing::shown(r.message) + "\"", shown_before), std::string::npos)
        << r.message << "\n"
        << transcript();
    // Passes the vector already used above. The size of 2 below therefore also shows that the
    // resolver starts afresh and does not append.
    const int without_check = resolve({r.module}, modules, true);
    if (r.skipped_without_check) {
      EXPECT_EQ(without_check, result_ok) << r.message;
      ASSERT_EQ(modules.size(), 2u);
      EXPECT_EQ(modules[1].install_dir, "");
    } else {
      EXPECT_EQ(without_check, r.result) << r.message;
    }
  }
}

TEST_F(ModuleDirectoriesTest, DescriptionsAreLoggedAsTheyAreRead) {
  ASSERT_TRUE(open_run_log(machine.win("run.log")));
  // The second module has no systembase, so reading fails there, after the common section and the
  // first module went well.
  write_host_file(machine.host("PATCH.INI"),
                  "[!common]\r\nmodulenum=2\r\nnocheckmoduleblock=yes\r\n"
                  "[!module1]\r\nname=docs\r\ninstalldirtype=PATH\r\ninstalldirvalue=C:\\d\r\n"
                  "systembase=0\r\n[!module2]\r\nname=x\r\ninstalldirtype=PATH\r\n"
                  "installdirvalue=C:\\x\r\n");
  PatchIni ini;
  EXPECT_EQ(read_module_descriptions(winenv::no_window, machine.win("PATCH.INI"), ini), result_invalid);
  // Values read before the failure stay in ini.
  EXPECT_TRUE(ini.no_check_module_block);
  close_run_log();
  const std::string log = winenv::testing::read_host_file(machine.host("run.log"));
  // nocheckmoduleblock is logged in the spelling of the file, and the failing module is logged as
  // well. The search text stops after its name, so its remaining lines are not checked.
  EXPECT_NE(log.find(" \r\n -- Getting Sub-Modules Information from :" + machine.win("PATCH.INI") +
                     " --\r\n NoCheckModuleBlock : yes \r\n \r\n Number of Sub module Blocks:2 \r\n "
                     "--------MODULE0:-------\r\n    MODULENAME      = docs \r\n    INSTALLDIRTYPE  = PATH \r\n"
                     "    INSTALLDIRVALUE = C:\\d \r\n    SYSTEMBASE      = 0 \r\n--------MODULE1:-------\r\n"
                     "    MODULENAME      = x \r\n"),
            std::string::npos)
      << log;
  // The text of the error box goes to the log too, with the missing key first and the file after
  // it.
  EXPECT_NE(log.find("(systembase)" + machine.win("PATCH.INI") + " is not present.\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace rvputil
