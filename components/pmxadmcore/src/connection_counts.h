// The connections of one generation, counted from the accept on. They are
// kept per generation, not for the process, because a generation that a
// graceful restart ends goes on serving what it took beside the next one,
// and must know when that is done.
#pragma once

#include <atomic>

namespace pmxadm {

struct connection_counts {
  std::atomic<int> open{0};       // accepted and not closed
  std::atomic<int> pending{0};    // accepted, not yet taken up by a daemon
  std::atomic<int> fresh{0};      // taken up, first request not begun
  std::atomic<int> heading{0};    // accepted, first request's head not whole (not held against MaxClients)
  std::atomic<int> in_flight{0};  // requests begun and not ended
  // The generation is ending: each answer closes its connection, so no
  // keep-alive client holds the generation beyond its request.
  std::atomic<bool> ending{false};
};

}  // namespace pmxadm
