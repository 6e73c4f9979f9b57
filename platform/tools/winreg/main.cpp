/*
 * Runs run_winreg on the standard streams, telling it whether input is a terminal.
 */
#include <unistd.h>

#include <iostream>

#include "winreg.h"

int main(int argc, char** argv) {
  winreg::console io{std::cout, std::cerr, std::cin, ::isatty(0) == 1};
  return winreg::run_winreg(std::vector<std::string>(argv + 1, argv + argc), io);
}
