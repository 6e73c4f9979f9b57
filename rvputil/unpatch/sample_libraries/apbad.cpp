// The misbehaving unpatch libraries, for tests: built as apcrash.dll (the
// function crashes) and aphang.dll (it never returns). APBAD_IN says which
// function misbehaves: "before" (the default) or "after"; the other one
// succeeds.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "unpatch_log.h"

namespace {

bool misbehaves_in(const char* function) {
  const char* chosen = std::getenv("APBAD_IN");
  return std::strcmp(chosen != nullptr && *chosen != '\0' ? chosen : "before", function) == 0;
}

int32_t misbehave(UnpatchCallbackBlock* block, const char* function) {
  unpatch_sample::log_line(block, "%s: %s starts", UNPATCH_SAMPLE_NAME, function);
  if (!misbehaves_in(function)) return 0;
#if UNPATCH_SAMPLE_HANGS
  for (;;) ::pause();
#else
  ::raise(SIGSEGV);
  return 99;
#endif
}

}  // namespace

extern "C" {

int32_t UnpatchBefore(UnpatchCallbackBlock* block) { return misbehave(block, "before"); }

int32_t UnpatchAfter(UnpatchCallbackBlock* block, int32_t) { return misbehave(block, "after"); }
}
