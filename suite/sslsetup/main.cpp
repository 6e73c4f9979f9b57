/*
 * Runs the launcher and turns memory exhaustion into a message and status 255.
 */
#include <cstdio>
#include <new>

#include "launcher.h"

int main(int argc, char** argv) {
  try {
    return nuvix::run_nuvixsslsetup(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("ZVCS06921-E A memory allocation error occurred.\r\n", stderr);
    return 255;
  }
}
