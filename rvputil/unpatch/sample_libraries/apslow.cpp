// apslow.dll: an unpatch library whose before function takes its time
// (APSLOW_SECONDS, default 3), so that the window's responsiveness and the
// progress can be watched meanwhile.
#include <unistd.h>

#include "unpatch_log.h"

extern "C" {

int32_t UnpatchBefore(UnpatchCallbackBlock* block) {
  const int seconds = unpatch_sample::number_from_environment("APSLOW_SECONDS", 3);
  for (int second = 1; second <= seconds; ++second) {
    ::sleep(1);
    unpatch_sample::log_line(block, "apslow: preparing %s, %d of %d seconds", block->patch_version, second, seconds);
  }
  return 0;
}

int32_t UnpatchAfter(UnpatchCallbackBlock* block, int32_t status) {
  unpatch_sample::log_line(block, "apslow: after removing %s, status %d", block->patch_version, status);
  return 0;
}
}
