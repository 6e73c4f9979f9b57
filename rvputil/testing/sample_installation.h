// The sample installation (rvputil/sample) at version 0102, set up for the
// tests that change it: the uninstall's and the backup deletion's. The patch
// files lie in the program directory "patch" with their registry values
// imported, the product's files on drive C, and the run log is open beside
// the program as the program opens it.
#pragma once

#include <string>

#include "rvputil_fixture.h"
#include "version_key.h"

namespace rvputil::testing {

class SampleInstallationTest : public RvputilTest {
 protected:
  void SetUp() override;

  // The sample's versions, oldest first, as UNPATCH.INI lists them: the
  // newest one's key ("AP:0102_...") is not its folder's name.
  static const VersionList& sample_versions();
  static constexpr const char* oldest = "AP0101_20070524_102030";   // its key and its folder
  static constexpr const char* newest = "AP_0102_20070601_090000";  // its folder

  // The run log written so far.
  std::string log();
  // A version's state in UNPATCH.INI's [!VERSION], "(none)" when missing.
  std::string state(const std::string& key);
  // A path below the program directory, on the host.
  std::string patch(const std::string& path);
  // The product's files on drive C as version 0102 left them.
  void reinstall_product();

  std::string program_dir;  // Windows form, ending in '\'
  std::string unpatch_ini;  // UNPATCH.INI in it
};

}  // namespace rvputil::testing
