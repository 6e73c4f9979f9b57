/*
 * Hands the arguments after the program name to run_winpending with the standard streams.
 */
#include <iostream>

#include "winpending.h"

int main(int argc, char** argv) {
  return winpending::run_winpending(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
