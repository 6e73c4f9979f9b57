// Installations and patch material for tests of the engine and the
// component restore: module directories written from rows, and snapshots
// of a folder tree (content, attributes, last-write time) to compare byte
// for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rvputil::testing {

// PATCH.CSV and PATCH_DIR in host folder `module_dir`. Rows are written
// with '|' between the twelve fields (#NUM #DIFF #TYPE #PATH #ATTR #OPTION
// #MODULE #NOBACKUP #VERSIONCHECK #UDATE #UTIME #SIZE); data maps a row
// number to the content of its data file.
void write_module(const std::string& module_dir, const std::vector<std::string>& rows,
                  const std::map<int, std::string>& data);

struct entry_state {
  bool directory = false;
  std::string content;
  std::uint32_t attributes = 0;
  std::uint64_t last_write = 0;  // files only
  bool operator==(const entry_state&) const = default;
};
using tree_state = std::map<std::string, entry_state>;  // by path relative to the top

// Everything below a host folder, with attributes as winenv reads them.
tree_state snapshot(const std::string& host_dir);
// A readable difference of two snapshots ("" when equal).
std::string difference(const tree_state& expected, const tree_state& actual);

}  // namespace rvputil::testing
