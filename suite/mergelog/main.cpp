#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
  try {
    return mergelog::run_nuvixmergelog(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("ZVCS15142-E The nuvixmergelog command failed to acquire memory.\r\n", stderr);
    std::puts("ZVCS15138-E Execution of the nuvixmergelog command failed.");
    return 255;
  }
}
