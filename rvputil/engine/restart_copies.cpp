/*
 * Clears an installation directory of leftover "TEM" copies by elimination. The sources of the
 * pending restart moves are collected first, then the directory is listed, and a matching file is
 * discarded when neither that set nor the run's queue has it. If the pending moves cannot be read,
 * the function returns before listing, so nothing is deleted on incomplete knowledge.
 */
#include "restart_copies.h"

#include <cctype>
#include <set>
#include <vector>

#include "engine.h"
#include "path_join.h"
#include "staged_copy.h"
#include "winenv/find.h"
#include "winenv/path.h"
#include "winenv/pending_moves.h"

namespace rvputil {
namespace {

// "TEM", four hexadecimal digits, ".tmp": the names get_temp_file_name gives.
bool restart_copy_name(const std::string& name) {
  // The length goes first because compare(7, ...) throws on a name shorter than 7 characters.
  // "TEM1A2F.tmp" passes; "TEMP123.tmp" fails at the 'P'.
  if (name.size() != 11 || name.compare(0, 3, "TEM") != 0 || name.compare(7, 4, ".tmp") != 0) return false;
  for (std::size_t i = 3; i < 7; ++i) {
    if (std::isxdigit(static_cast<unsigned char>(name[i])) == 0) return false;
  }
  return true;
}

}  // namespace

void remove_stale_restart_copies(PatchRun& run, const std::string& install_dir) {
  std::vector<winenv::pending_move> moves;
  if (!winenv::read_pending_moves(moves)) return;  // unknown: keep them all
  std::set<std::string> scheduled;
  for (const winenv::pending_move& move : moves) scheduled.insert(move.source);
  winenv::find_data entry;
  winenv::FindHandle listing = winenv::find_first_file(join_path(install_dir, "TEM*.tmp"), entry);
  if (!listing) return;
  do {
    if (!restart_copy_name(entry.name) || (entry.attributes & winenv::attribute_directory) != 0) continue;
    const std::string path = join_path(install_dir, entry.name);
    std::string full;
    // Without a full path the file cannot be checked against the scheduled sources, so it stays.
    if (!winenv::get_full_path_name(path, full)) continue;
    if (scheduled.count(full) == 0 && !run.queued_restart_copy(path)) discard_file(run.files(), path);
  } while (winenv::find_next_file(listing, entry));
}

}  // namespace rvputil
