/*
 * Checks the readers of a version's INI files against an installed sample and against small files
 * with one defect in them. A reader returns the name of the key it refused, or empty text when the
 * file is good, so the tests compare names instead of a success flag. The table test writes each
 * row's text through the host path and reads it back through the Windows path of the same file.
 */
#include "version_files.h"

#include "path_join.h"
#include "rvputil_fixture.h"
#include "temp_machine.h"

namespace rvputil {
namespace {

using testing::RvputilTest;
using winenv::testing::write_host_file;

TEST_F(RvputilTest, TheSampleVersionFilesRead) {
  const std::string version = join_path(install_sample(), "AP_0102_20070601_090000");
  UnpatchInfo info;
  ASSERT_EQ(read_unpatch_info(join_path(version, "UNPATCHINFO.INI"), info), "");
  EXPECT_EQ(info.previous_version, "0101");
  EXPECT_EQ(info.patch_version, "0102");
  EXPECT_EQ(info.unpatch_dll, "");
  // The size is asserted, not merely expected, because the next lines index the first component.
  ASSERT_EQ(info.components.size(), 1u);
  EXPECT_EQ(info.components[0].component_dir, "comp1");
  EXPECT_EQ(info.components[0].install_dir, "C:\\Velmora\\AppServer");
  EXPECT_EQ(read_disk_size(join_path(version, "UNPATCHINFO.INI")), "2");
  EXPECT_EQ(product_code_text(join_path(version, "PRODUCT.INI"), 3), "The application server is still running.");
  EXPECT_EQ(product_code_text(join_path(version, "PRODUCT.INI"), 4), std::nullopt);
  PatchIni patch;
  bool not_present = false;
  ASSERT_EQ(read_patch_ini(join_path(join_path(version, "comp1"), "PATCH.INI"), patch, not_present), "");
  EXPECT_TRUE(patch.no_check_module_block);
  ASSERT_EQ(patch.modules.size(), 1u);
  EXPECT_EQ(patch.modules[0].name, "docs");
  EXPECT_EQ(patch.modules[0].install_dir_type, "PATH");
  EXPECT_EQ(patch.modules[0].install_dir_value, "C:\\Velmora\\Docs\\manual");
  EXPECT_EQ(patch.modules[0].system_base, 1);
}

TEST_F(RvputilTest, VersionFilesNameTheirFirstBadKey) {
  struct row {
    std::string content;
    const char* named;
  };
  // Limits shown here: a patchversion of 24 characters is refused, and so is a componentnum of
  // 50000. A DLL with neither function, or with a function name of 128 characters, is reported as
  // unpatchdll. The last row passes with one function and no components.
  const row info_rows[] = {
      {"[!unpatch]\npatchversion=1\n", "previousversion"},
      {"[!UNPATCH]\npreviousversion=1\npatchversion=" + std::string(24, 'v') + "\n", "patchversion"},
      {"[!unpatch]\npreviousversion=1\npatchversion=2\nunpatchdll=u.dll\ncomponentnum=0\n", "unpatchdll"},
      {"[!unpatch]\npreviousversion=1\npatchversion=2\nunpatchdll=u.dll\nunpatchbeforefunc=" + std::string(128, 'f') +
           "\nunpatchafterfunc=a\ncomponentnum=0\n",
       "unpatchdll"},
      {"[!unpatch]\npreviousversion=1\npatchversion=2\ncomponentnum=50000\n", "componentnum"},
      {"[!unpatch]\npreviousversion=1\npatchversion=2\ncomponentnum=1\n", "COMPDIR"},
      {"[!unpatch]\npreviousversion=1\npatchversion=2\ncomponentnum=1\n[!component1]\ncomponentdir=c\n", "InstDir"},
      {"[!unpatch]\npreviousversion=1\npatchversion=2\nunpatchdll=u.dll\nunpatchafterfunc=f\ncomponentnum=0\n", ""},
  };
  for (const row& r : info_rows) {
    write_host_file(machine.host("UNPATCHINFO.INI"), r.content);
    UnpatchInfo info;
    EXPECT_EQ(read_unpatch_info(machine.win("UNPATCHINFO.INI"), info), r.named) << r.content;
  }
  struct patch_row {
    std::string content;
    const char* named;
    bool not_present;
  };
  // A missing installdirvalue is reported with not_present false, while a missing modulenum or
  // systembase sets it.
  const patch_row patch_rows[] = {
      {"[!common]\n", "modulenum", true},
      {"[!common]\nmodulenum=1\n[!module1]\nname=m\ninstalldirtype=PATH\n", "installdirvalue", false},
      {"[!common]\nmodulenum=1\n[!module1]\nname=m\ninstalldirtype=REGISTRY\ninstalldirvalue=x\n", "systembase", true},
      {"[!common]\nmodulenum=1\nnocheckmoduleblock=yes\n[!module1]\nname=m\ninstalldirtype=INIFILE\n"
       "installdirvalue=x\nsystembase=0\n",
       "", true},
  };
  for (const patch_row& r : patch_rows) {
    write_host_file(machine.host("PATCH.INI"), r.content);
    PatchIni ini;
    bool not_present = false;
    EXPECT_EQ(read_patch_ini(machine.win("PATCH.INI"), ini, not_present), r.named) << r.content;
    // An empty name means a good read, and then the row's not_present value is not compared.
    if (*r.named != 0) {
      EXPECT_EQ(not_present, r.not_present) << r.content;
    }
  }
}

}  // namespace
}  // namespace rvputil
