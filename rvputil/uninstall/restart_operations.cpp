// Cancelling the restart-time operations of a rolled-back component.
#include "restart_operations.h"

#include <algorithm>

#include "run_log.h"
#include "winenv/file_system.h"

namespace rvputil {
namespace {

// Two entries are the same operation only when all three fields agree; the list gives them no
// other identity.
bool same_move(const winenv::pending_move& a, const winenv::pending_move& b) {
  return a.source == b.source && a.target == b.target && a.replace_existing == b.replace_existing;
}

}  // namespace

restart_snapshot snapshot_restart_operations() {
  restart_snapshot snapshot;
  snapshot.valid = winenv::read_pending_moves(snapshot.moves);
  return snapshot;
}

std::vector<winenv::pending_move> added_restart_operations(const restart_snapshot& before) {
  std::vector<winenv::pending_move> now;
  // Without both lists nothing counts as added. Comparing with an unread, empty snapshot would
  // make every entry look new, and a roll-back would then cancel operations of other programs.
  if (!before.valid || !winenv::read_pending_moves(now)) return {};
  std::vector<winenv::pending_move> earlier = before.moves;
  std::vector<winenv::pending_move> added;
  for (winenv::pending_move& move : now) {
    const auto match =
        std::find_if(earlier.begin(), earlier.end(), [&move](const auto& old) { return same_move(old, move); });
    if (match != earlier.end()) {
      // Each earlier entry may match once. With A before and A, B, A now, the first A uses up the
      // match, and B and the second A are returned.
      earlier.erase(match);
    } else {
      added.push_back(std::move(move));
    }
  }
  return added;
}

bool cancel_restart_operations(const std::vector<winenv::pending_move>& moves) {
  if (moves.empty()) return true;
  // The list is rewritten before any file is deleted. If that fails, the entries still stand and
  // need their copies, so nothing is deleted.
  const bool cancelled = winenv::cancel_pending_moves(moves);
  if (!cancelled) {
    log_system_error("CancelRestartOperations", moves.front().source.c_str());
    return false;
  }
  for (const winenv::pending_move& move : moves) {
    // An empty target means a deletion, whose source is the installed file itself and must stay.
    if (move.target.empty()) {
      log_text("Restart-time deletion of %s cancelled\r\n", move.source.c_str());
      continue;
    }
    // The source is the temporary copy made for the replacement.
    winenv::set_file_attributes(move.source, winenv::attribute_normal);
    // A copy that cannot be deleted is only logged; its entry has already left the list, so the
    // result stays true.
    if (!winenv::delete_file(move.source)) log_system_error("DeleteFile", move.source.c_str());
    log_text("Restart-time replacement of %s cancelled\r\n", move.target.c_str());
  }
  return true;
}

}  // namespace rvputil
