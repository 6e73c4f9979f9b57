/*
 * Builds the starting point of each test: patch files and registry values, then a new drive C,
 * then the open run log. The log comes last because it lies in the program directory, which the
 * sample copy creates. The other helpers read back what an operation left in the log and in
 * UNPATCH.INI.
 */
#include "sample_installation.h"

#include <filesystem>

#include "run_log.h"
#include "temp_machine.h"
#include "winenv/profile.h"

namespace rvputil::testing {

void SampleInstallationTest::SetUp() {
  program_dir = install_sample();
  unpatch_ini = program_dir + "UNPATCH.INI";
  reinstall_product();
  ASSERT_TRUE(open_run_log(program_dir + "RVPUTILDLL.LOG"));
}

const VersionList& SampleInstallationTest::sample_versions() {
  static const VersionList versions{{oldest, "AP:0102_20070601_090000"}, {oldest, newest}};
  return versions;
}

std::string SampleInstallationTest::log() { return winenv::testing::read_host_file(patch("RVPUTILDLL.LOG")); }

std::string SampleInstallationTest::state(const std::string& key) {
  return winenv::read_profile_value("!VERSION", key, unpatch_ini).value_or("(none)");
}

std::string SampleInstallationTest::patch(const std::string& path) { return machine.host("patch/" + path); }

void SampleInstallationTest::reinstall_product() {
  // Removed first because a plain recursive copy fails on files that already exist, and files a
  // test added would stay.
  std::filesystem::remove_all(machine.root() + "/drive_c");
  std::filesystem::copy(RVPUTIL_SAMPLE_DRIVE_C, machine.root() + "/drive_c", std::filesystem::copy_options::recursive);
}

}  // namespace rvputil::testing
