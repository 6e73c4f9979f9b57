// apundo.dll: the product's well-behaved unpatch library. It tells the run
// log what it was asked to do and succeeds.
#include "unpatch_log.h"

extern "C" {

int32_t UnpatchBefore(UnpatchCallbackBlock* block) {
  unpatch_sample::log_line(block, "apundo: before removing %s (back to %s) in %s, texts in %s", block->patch_version,
                           block->previous_version, block->install_dir, block->product_ini);
  return 0;
}

int32_t UnpatchAfter(UnpatchCallbackBlock* block, int32_t status) {
  unpatch_sample::log_line(block, "apundo: after removing %s, status %d", block->patch_version, status);
  return 0;
}
}
