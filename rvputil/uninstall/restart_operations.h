// The restart-time operations a component restore scheduled, so that a
// component that is rolled back afterwards does not get the restored files
// back at the next restart.
//
// The component restore commits its replacements of locked files to the
// system's list of restart-time operations as it finishes. When a later
// step of the same version fails and the component is rolled back, those
// operations would still replace the rolled-back files at the next restart.
// So the uninstall notes the list before a component is restored, takes
// what the component added, and cancels it on roll-back: the entries leave
// the list and the temporary copies they would have moved are deleted.
#pragma once

#include <vector>

#include "winenv/pending_moves.h"

namespace rvputil {

struct restart_snapshot {
  std::vector<winenv::pending_move> moves;
  bool valid = false;  // the list could be read
};

restart_snapshot snapshot_restart_operations();

// The operations present now that were not in the snapshot (each entry
// counted once, so a repeated operation is found as added).
std::vector<winenv::pending_move> added_restart_operations(const restart_snapshot& before);

// Takes the operations out of the list and deletes the temporary copies of
// the replacements; deletions only leave the list. Each cancelled operation
// is logged. False when the list could not be rewritten.
bool cancel_restart_operations(const std::vector<winenv::pending_move>& moves);

}  // namespace rvputil
