// apfail.dll: an unpatch library that fails with the codes it is told:
// APFAIL_BEFORE and APFAIL_AFTER (decimal; unset or empty: 0, success).
#include "unpatch_log.h"

extern "C" {

int32_t UnpatchBefore(UnpatchCallbackBlock* block) {
  const int result = unpatch_sample::number_from_environment("APFAIL_BEFORE", 0);
  unpatch_sample::log_line(block, "apfail: before removing %s returns %d", block->patch_version, result);
  return result;
}

int32_t UnpatchAfter(UnpatchCallbackBlock* block, int32_t status) {
  const int result = unpatch_sample::number_from_environment("APFAIL_AFTER", 0);
  unpatch_sample::log_line(block, "apfail: after removing %s, status %d, returns %d", block->patch_version, status,
                           result);
  return result;
}
}
