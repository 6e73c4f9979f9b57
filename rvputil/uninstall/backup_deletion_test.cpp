/*
 * Runs the backup deletion on the sample's two versions and checks three results together: the
 * folders on the host, the states in UNPATCH.INI and the exact log text. The cases cover a
 * repeated deletion, read-only entries and links, and a file held open during the run. Host paths
 * serve the file checks, while the deletion itself gets Windows paths built from program_dir.
 */
#include "backup_deletion.h"

#include <cstdio>
#include <filesystem>

#include "directory_tree.h"
#include "lock_holder.h"
#include "run_log.h"
#include "sample_installation.h"
#include "winenv/file_system.h"

namespace rvputil {
namespace {

namespace fs = std::filesystem;
using winenv::testing::read_host_file;
using winenv::testing::write_host_file;

// The sample installation, whose backups are deleted.
class BackupDeletionTest : public testing::SampleInstallationTest {
 protected:
  // Bound while unpatch_ini is still empty; as a reference it shows the path that SetUp assigns
  // later, which a copy would not.
  const std::string& ini = unpatch_ini;
  const VersionList& versions = sample_versions();
  const std::vector<std::string>& keys = versions.keys;
  const std::vector<std::string>& sanitized = versions.sanitized_keys;
};

// Selecting 0 takes only the oldest version, and selecting 1 afterwards visits both again. The
// missing first folder makes that second call return 1, yet the newer version is still marked and
// deleted.
TEST_F(BackupDeletionTest, TheSelectedVersionAndOlderOnesGoOldestFirst) {
  EXPECT_EQ(delete_backups(program_dir, ini, versions, 0), 0);
  EXPECT_FALSE(fs::exists(machine.host("patch/AP0101_20070524_102030")));
  EXPECT_TRUE(fs::exists(machine.host("patch/AP_0102_20070601_090000/comp1/PATCH.CSV")));
  EXPECT_EQ(state(keys[0]), "REMOVED");
  EXPECT_EQ(state(keys[1]), "PATCHED");
  EXPECT_EQ(delete_backups(program_dir, ini, versions, 1), 1);  // the first one is gone already
  EXPECT_EQ(state(keys[1]), "REMOVED");
  const std::string text = log();
  const std::string first = program_dir + sanitized[0];
  const std::string second = program_dir + sanitized[1];
  // One search string spans both runs, so it also proves the order of the lines and that nothing
  // else was logged between them.
  EXPECT_NE(text.find("\r\n===Backup deletion Function Start===\r\nSuccessfully deleted " + first +
                      "\r\n\r\n===Backup deletion Function End===\r\n"
                      "\r\n===Backup deletion Function Start===\r\n " +
                      first + " could not be completely deleted\r\nSuccessfully deleted " + second +
                      "\r\n\r\n===Backup deletion Function End===\r\n"),
            std::string::npos)
      << text;
}

TEST_F(BackupDeletionTest, ReadOnlyEntriesGoLinksAreRemovedAsLinksAndEmptyFoldersGo) {
  const std::string backup = machine.host("patch/AP0101_20070524_102030");
  ASSERT_TRUE(
      winenv::set_file_attributes(program_dir + sanitized[0] + "\\comp1\\PATCH.CSV", winenv::attribute_readonly));
  // Lies beside "patch", outside the deleted tree, and is reachable from it only through the two
  // links made below. If the deletion followed a link, the file with "mine" would be lost.
  fs::create_directories(machine.host("outside/keep"));
  write_host_file(machine.host("outside/keep/file"), "mine");
  fs::create_directory_symlink(machine.host("outside"), backup + "/comp1/linked_folder");
  fs::create_symlink(machine.host("outside/keep/file"), backup + "/linked_file");
  fs::create_directory(backup + "/comp1/readonly");
  write_host_file(backup + "/comp1/readonly/f", "x");
  ASSERT_TRUE(
      winenv::set_file_attributes(program_dir + sanitized[0] + "\\comp1\\readonly", winenv::attribute_readonly));
  // Called directly, so this part leaves UNPATCH.INI and the log alone.
  EXPECT_TRUE(delete_directory_tree(program_dir + sanitized[0]));
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(read_host_file(machine.host("outside/keep/file")), "mine");

  fs::create_directory(machine.host("patch/empty"));
  // Key and folder name differ here: the state goes under E_20070101_000000, while the path and
  // the log line use "empty".
  EXPECT_EQ(delete_backups(program_dir, ini, {{"E_20070101_000000"}, {"empty"}}, 0), 0);
  EXPECT_NE(log().find("Successfully deleted " + program_dir + "empty\r\n"), std::string::npos);
}

TEST_F(BackupDeletionTest, AFileInUseKeepsItsFolderButTheVersionIsRemovedAndTheNextOnesGoOn) {
  const std::string locked = program_dir + sanitized[0] + "\\comp1\\PATCH_DIR\\File0001";
  winenv::testing::LockHolder holder(locked);
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(delete_backups(program_dir, ini, versions, 1), 1);
  // Released only after the call has returned, so the deletion meets the lock throughout.
  holder.end();
  // Only the locked file and the folders above it stay; PATCH.CSV, one level up, is deleted
  // although its neighbour could not be.
  EXPECT_TRUE(fs::exists(machine.host("patch/AP0101_20070524_102030/comp1/PATCH_DIR/File0001")));
  EXPECT_FALSE(fs::exists(machine.host("patch/AP0101_20070524_102030/comp1/PATCH.CSV")));
  EXPECT_FALSE(fs::exists(machine.host("patch/AP_0102_20070601_090000")));
  EXPECT_EQ(state(keys[0]), "REMOVED");
  EXPECT_EQ(state(keys[1]), "REMOVED");
  const std::string text = log();
  EXPECT_NE(text.find(" " + program_dir + sanitized[0] + " could not be completely deleted\r\nSuccessfully deleted " +
                      program_dir + sanitized[1] + "\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace rvputil
