/*
 * Holds the one core_state of the process, built on first use, and reads the wall clock.
 */
#include "core_state.h"

#include <chrono>

namespace pmxadm {

core_state& core() {
  static core_state state;
  return state;
}

std::int64_t now_microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace pmxadm
