/*
 * Runs the program on its arguments without argv[0]; an escaping std::bad_alloc ends in
 * fail_for_memory().
 */
#include <new>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
  try {
    return mergelog::run_nuvixmergelog(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    return mergelog::fail_for_memory();
  }
}
