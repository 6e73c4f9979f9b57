// The winreg command: query, add, delete, export and import registry keys
// with the usual reg syntax.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace winreg {

struct console {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool interactive;  // standard input is a terminal: confirmations are asked
};

// Runs one command (arguments without the program name); returns the exit
// status: 0 on success, 1 after one "ERROR: ..." line on the error stream.
int run_winreg(const std::vector<std::string>& arguments, console& io);

}  // namespace winreg
