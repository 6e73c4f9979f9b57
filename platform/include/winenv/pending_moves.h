// Restart-time moves and deletions, kept as the system keeps them: pairs of
// strings in the REG_MULTI_SZ value PendingFileRenameOperations of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager. A source is written
// "\??\<full path>"; a target is empty for a deletion and starts with '!'
// when it may be replaced. move_file with move_delay_until_reboot adds to
// it; the command winpending, run at boot, carries the operations out.
//
// Calls return false and set the last-error value (error_access_denied when
// the registry is not writable for this user).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winenv {

struct pending_move {
  std::string source;  // full Windows path
  std::string target;  // full Windows path; empty: delete the source
  bool replace_existing = false;
};

// Appends one operation (the paths made full first).
bool schedule_pending_move(std::string_view source, std::string_view target, bool replace_existing);

// The operations waiting, in order.
bool read_pending_moves(std::vector<pending_move>& moves);

// Takes operations out again, as read_pending_moves gives them: for each
// one, the first equal entry (same paths and replace flag) is removed;
// other entries, also ones added meanwhile, stay in order. An operation not
// found is passed over. False when the value cannot be read or rewritten.
bool cancel_pending_moves(const std::vector<pending_move>& moves);

struct pending_outcome {
  pending_move move;
  bool done = false;
  std::uint32_t error = 0;  // why it was not done
};

// Carries the operations out in order. Each one that is done (or found
// already done: source gone and, for a move, the target there) is taken out
// of the value at once, so an interrupted run is picked up where it
// stopped; one that fails stays for the next run. False only when the value
// cannot be read or rewritten.
bool apply_pending_moves(std::vector<pending_outcome>& outcomes);

}  // namespace winenv
