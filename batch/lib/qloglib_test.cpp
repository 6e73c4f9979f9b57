/*
 * Checks where the trace library's modules are looked for and how a failed binding is reported.
 * Each test lays out module files and registry values in its own installation, then runs the
 * bind_qloglib role there and compares the printed result and error text.
 */
#include "qloglib.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "batch_install.h"
#include "child_role.h"
#include "winenv/path.h"

namespace batch {
namespace {

using testing::BatchInstall;

// Prints the result instead of using it as exit status, so the tests read it from standard output.
WINENV_CHILD_ROLE(bind_qloglib) {
  const int result = rti_load_qloglib();
  std::printf("load=%d\n", result);
  rti_free_qloglib();
  return 0;
}

class QloglibTest : public ::testing::Test {
 protected:
  std::string folder(const std::string& name) const { return install.machine().host(name); }
  BatchInstall install;
};

TEST_F(QloglibTest, BothModulesFromTheCommonDllFolder) {
  install.place(QLOG2T_DLL, folder("common") + "/qlog2t.dll");
  install.place(QLOG2SYS_DLL, folder("common") + "/qlog2sys.dll");
  install.set_registry_text("SOFTWARE\\Velmora\\COMMON_DLL\\PathName", "Path00",
                            winenv::to_windows_path(folder("common")));
  const auto result = install.run("bind_qloglib");
  EXPECT_EQ(result.out, "load=0\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(QloglibTest, AModuleMissingThereIsLookedForInTheCommonFilesFolder) {
  install.place(QLOG2T_DLL, folder("common") + "/qlog2t.dll");
  // The two modules come from different folders, which shows that the search goes module by
  // module.
  install.place(QLOG2SYS_DLL, folder("files") + "/velmora/qlog2sys.dll");
  install.set_registry_text("SOFTWARE\\Velmora\\COMMON_DLL\\PathName", "Path00",
                            winenv::to_windows_path(folder("common")));
  install.set_registry_text("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
                            winenv::to_windows_path(folder("files")));
  EXPECT_EQ(install.run("bind_qloglib").out, "load=0\n");
  // A module found nowhere goes by bare name: the program's folder first.
  std::filesystem::remove(folder("files") + "/velmora/qlog2sys.dll");
  // The registry still names both folders, but qlog2sys.dll is in neither, and the bare name finds
  // nothing yet.
  EXPECT_EQ(install.run("bind_qloglib").out, "load=-1\n");
  install.place(QLOG2SYS_DLL, install.program_folder() + "/qlog2sys.dll");
  EXPECT_EQ(install.run("bind_qloglib").out, "load=0\n");
}

TEST_F(QloglibTest, ModulesFoundNowhereAndMissingEntryPointsFailTheCommand) {
  const auto nowhere = install.run("bind_qloglib");
  EXPECT_EQ(nowhere.out, "load=-1\n");
  // 126 is the Windows code for a module that was not found.
  EXPECT_EQ(nowhere.err, "ZVBT40043-W The library of QLOGLib2 cannot be loaded. (errno = 126)\n");

  install.place(FAKE_QLOG2T_MISSING_DLL, folder("common") + "/qlog2t.dll");
  install.place(QLOG2SYS_DLL, folder("common") + "/qlog2sys.dll");
  install.set_registry_text("SOFTWARE\\Velmora\\COMMON_DLL\\PathName", "Path00",
                            winenv::to_windows_path(folder("common")));
  const auto missing = install.run("bind_qloglib");
  EXPECT_EQ(missing.out, "load=-1\n");
  // 127 is the Windows code for a procedure that was not found. The name is the last one fetched
  // from qlog2t.dll, so the sixteen before it were found, and no name from qlog2sys.dll was asked
  // for.
  EXPECT_EQ(missing.err,
            "ZVBT40016-E An error has occurred in the internal function. "
            "(GetProcAddress(QLOG2_SetInstanceShmThreshold))(errno = 127)\n");
}

}  // namespace
}  // namespace batch
