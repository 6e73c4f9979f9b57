/*
 * Builds patch modules on disk for tests and compares folder trees before and after a run.
 * write_module lays out the table and the numbered data files. A test can take a snapshot of a
 * folder, run the code, take another and pass both to difference, where an empty string means that
 * nothing recorded has changed.
 */
#include "installation_fixture.h"

#include <filesystem>

#include "temp_machine.h"
#include "winenv/file_system.h"
#include "winenv/path.h"

namespace rvputil::testing {

namespace fs = std::filesystem;

void write_module(const std::string& module_dir, const std::vector<std::string>& rows,
                  const std::map<int, std::string>& data) {
  fs::create_directories(module_dir + "/PATCH_DIR");
  std::string text =
      "#ENTRY\t" + std::to_string(rows.size()) +
      "\r\n#NUM\t#DIFF\t#TYPE\t#PATH\t#ATTR\t#OPTION\t#MODULE\t#NOBACKUP\t#VERSIONCHECK\t#UDATE\t#UTIME\t#SIZE\r\n";
  // Rows are written with '|' for the tab to keep them readable, so a field cannot contain that
  // character: "1|2" becomes 1, a tab and 2. The loop works on copies, leaving the caller's rows
  // as they were.
  for (std::string row : rows) {
    for (char& c : row) {
      if (c == '|') c = '\t';
    }
    text += row + "\r\n";
  }
  winenv::testing::write_host_file(module_dir + "/PATCH.CSV", text);
  for (const auto& [number, content] : data) {
    char name[16];
    // The remainder keeps the number to four digits: 7 gives File0007 and 12345 gives File2345.
    std::snprintf(name, sizeof name, "File%04d", number % 10000);
    winenv::testing::write_host_file(module_dir + "/PATCH_DIR/" + name, content);
  }
}

tree_state snapshot(const std::string& host_dir) {
  tree_state state;
  // A folder that does not exist gives an empty state, the same as an empty folder.
  if (!fs::exists(host_dir)) return state;
  for (const auto& item : fs::recursive_directory_iterator(host_dir)) {
    entry_state entry;
    const std::string win = winenv::to_windows_path(item.path().string());
    entry.directory = item.is_directory();
    entry.attributes = winenv::get_file_attributes(win);
    // Folders are recorded by their attributes only. Their write times change when entries come
    // and go, so comparing them would report differences even after a full restore.
    if (!entry.directory) {
      entry.content = winenv::testing::read_host_file(item.path().string());
      winenv::file_times times;
      winenv::get_file_times(win, times);
      entry.last_write = times.last_write;
    }
    // Paths are kept relative to the folder, so trees in different places can be compared.
    state[fs::relative(item.path(), host_dir).string()] = entry;
  }
  return state;
}

std::string difference(const tree_state& expected, const tree_state& actual) {
  std::string out;
  for (const auto& [path, entry] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      out += "missing " + path + "\n";
    } else if (!(found->second == entry)) {
      out += "changed " + path + " (content \"" + found->second.content + "\" was \"" + entry.content +
             "\", attributes " + std::to_string(found->second.attributes) + " were " +
             std::to_string(entry.attributes) + ", time " + std::to_string(found->second.last_write) + " was " +
             std::to_string(entry.last_write) + ")\n";
    }
  }
  // The first pass has covered the paths in both states, so this one only looks for those that are
  // new.
  for (const auto& [path, entry] : actual) {
    if (expected.find(path) == expected.end()) out += "extra " + path + "\n";
  }
  return out;
}

}  // namespace rvputil::testing
