/*
 * Hands the words after argv[0] and the standard streams to run_winsc and exits with its result.
 */
#include <iostream>

#include "winsc.h"

int main(int argc, char** argv) {
  winsc::console io{std::cout, std::cerr};
  return winsc::run_winsc(std::vector<std::string>(argv + 1, argv + argc), io);
}
