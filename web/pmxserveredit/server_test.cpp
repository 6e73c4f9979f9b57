// pmxserveredit's parts in process, on a private machine: the directory
// enumeration, removing trees, and the undo of Add when the start arguments
// cannot be stored (a failure the real registry cannot be made to give).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "server_dir.h"
#include "server_ops.h"
#include "server_tree.h"
#include "temp_machine.h"
#include "winenv/error.h"
#include "winenv/registry.h"
#include "winenv/service.h"

namespace web {
namespace {

using winenv::testing::TempMachine;
using winenv::testing::write_host_file;
namespace fs = std::filesystem;

// remove_tree joins names with a forward slash, so a path in this form gives messages with one
// kind of slash throughout.
std::string forward(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

struct listed {
  long number;
  unsigned short length;
  std::string name;
};

// Copies each entry while the listing is open, so the result stays valid after pmx_closedir. A
// failed open is recorded as a test failure and gives an empty vector, which lets the calling test
// go on.
std::vector<listed> list(const std::string& directory) {
  std::vector<listed> entries;
  pmx_dir* listing = pmx_opendir(directory.c_str());
  EXPECT_NE(listing, nullptr) << directory;
  if (listing == nullptr) return entries;
  while (pmx_dirent* entry = pmx_readdir(listing)) entries.push_back({entry->d_ino, entry->d_namlen, entry->d_name});
  EXPECT_EQ(pmx_closedir(listing), 0);
  return entries;
}

TEST(ServerDirTest, ListsEveryNameWithARunningNumberAndItsLength) {
  TempMachine machine;
  fs::create_directories(machine.host("empty"));
  write_host_file(machine.host("full/a"), "");
  // 255 characters is the longest name common file systems allow, so this checks the upper end of
  // d_namlen.
  write_host_file(machine.host("full/" + std::string(255, 'n')), "");
  fs::create_directories(machine.host("full/sub dir"));

  // With or without a separator at the end, and with either kind of slash, the same five entries
  // must come back.
  for (const std::string& spelling :
       {machine.win("full"), machine.win("full") + "\\", forward(machine.win("full")) + "/"}) {
    auto entries = list(spelling);
    ASSERT_EQ(entries.size(), 5u) << spelling;  // ".", ".." and three names
    std::vector<std::string> names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].number, static_cast<long>(i + 1));
      EXPECT_EQ(entries[i].length, entries[i].name.size());
      names.push_back(entries[i].name);
    }
    // Directory order is not fixed, so names are sorted before comparing. The running numbers were
    // checked above, in the order of arrival.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", std::string(255, 'n'), "sub dir"}));
  }
  for (const auto& entry : list(machine.win("empty"))) EXPECT_TRUE(entry.name == "." || entry.name == "..");

  // Cleared so that ENOENT can only come from the call below.
  errno = 0;
  EXPECT_EQ(pmx_opendir(machine.win("absent").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(pmx_readdir(nullptr), nullptr);
  EXPECT_EQ(pmx_closedir(nullptr), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(ServerTreeTest, RemovesNestedFoldersAndLinksButNeverFollowsALink) {
  TempMachine machine;
  write_host_file(machine.host("outside/keep.txt"), "keep");
  write_host_file(machine.host("tree/a/b/c/file"), "x");
  write_host_file(machine.host("tree/top"), "x");
  // If the walk went through this link, outside/keep.txt would be deleted and the check below
  // would fail.
  fs::create_directory_symlink(machine.host("outside"), machine.host("tree/a/link"));
  // The target does not exist, so a presence test that follows links would overlook this entry and
  // the tree could not be emptied.
  fs::create_symlink(machine.host("nowhere"), machine.host("tree/dangling"));

  EXPECT_EQ(remove_tree(forward(machine.win("tree"))), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(machine.host("tree"))));
  EXPECT_TRUE(fs::exists(machine.host("outside/keep.txt")));
  EXPECT_EQ(remove_tree(forward(machine.win("tree"))), 0) << "nothing there is no error";
}

TEST(ServerTreeTest, AReadOnlyFileStaysAndIsReportedWhileTheRestGoes) {
  TempMachine machine;
  write_host_file(machine.host("tree/logs/old/locked.log"), "x");
  write_host_file(machine.host("tree/logs/old/free.log"), "x");
  write_host_file(machine.host("tree/conf/rovedo.conf"), "x");
  ::chmod(machine.host("tree/logs/old/locked.log").c_str(), 0444);

  ::testing::internal::CaptureStderr();
  // The 2 from the old folder passes up through logs to the top, and each of these levels then
  // skips its own removal. So old, logs and tree stay, while free.log and conf are still deleted.
  EXPECT_EQ(remove_tree(forward(machine.win("tree"))), 2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // One message is expected, since no removal is tried on the folders above the locked file.
  EXPECT_EQ(err, "pmxserveredit: cannot delete " + forward(machine.win("tree")) +
                     "/logs/old/locked.log\nunlink: Permission denied\n");
  EXPECT_TRUE(fs::exists(machine.host("tree/logs/old/locked.log")));
  EXPECT_FALSE(fs::exists(machine.host("tree/logs/old/free.log")));
  EXPECT_FALSE(fs::exists(machine.host("tree/conf")));
}

// These take the place of store_start_arguments: service_add turns -2 into status 3 and -4 into
// status 6.
int refuse_memory(const server_paths&) { return -2; }
int refuse_registry(const server_paths&) { return -4; }

TEST(ServerAddTest, AServiceWhoseStartArgumentsFailDoesNotStay) {
  TempMachine machine;
  const std::string root = forward(machine.win("web"));
  write_host_file(machine.host("web/admin/bin/rovedo.conf.org"), "ErrorLog x\n");
  fs::create_directories(machine.host("web/servers"));
  const server_paths paths = make_server_paths(root, "web 1");
  const struct {
    start_arguments_store store;
    int status;
  } cases[] = {{refuse_memory, 3}, {refuse_registry, 6}, {store_start_arguments, 0}};
  // All cases share one machine and one server, so the successful one comes last: it leaves the
  // service registered, and a later add would meet it. The failing cases must leave nothing behind
  // for the next.
  for (const auto& c : cases) {
    EXPECT_EQ(server_add(paths, c.store), c.status);
    winenv::ServiceManager manager;
    ASSERT_EQ(winenv::open_sc_manager(winenv::sc_manager_connect, manager), winenv::error_success);
    winenv::Service service;
    const bool kept = c.status == 0;
    // The service goes by web1, the server name without its space, while the folder below keeps
    // "web 1".
    EXPECT_EQ(winenv::open_service(manager, "web1", winenv::service_query_config, service) == winenv::error_success,
              kept);
    EXPECT_EQ(fs::exists(machine.host("web/servers/web 1/conf/rovedo.conf")), kept);
    EXPECT_EQ(server_check(paths), kept ? 0 : 5);
  }
}

}  // namespace
}  // namespace web
