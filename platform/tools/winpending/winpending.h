// The winpending command: lists the restart-time moves and deletions that
// programs scheduled, and carries them out (meant to run at boot).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace winpending {

// "winpending [list]" prints one line per operation; "winpending apply"
// carries them out in order, printing each one done and an "ERROR: ..." line
// on err for each one that failed (it stays for the next run). Returns 0, or
// 1 after a failure or a usage error.
int run_winpending(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace winpending
