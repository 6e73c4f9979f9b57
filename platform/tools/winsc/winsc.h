// The winsc command: show, create and delete services with the usual sc
// syntax (query, qc, create, delete).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace winsc {

struct console {
  std::ostream& out;
  std::ostream& err;
};

// Runs one command (arguments without the program name); returns the exit
// status: 0 on success, 1 after one "ERROR: ..." line on the error stream.
int run_winsc(const std::vector<std::string>& arguments, console& io);

}  // namespace winsc
