// Console control events as signals: the handler only records the event, so
// that the program acts on it at a point where that is safe. The record is a
// lock-free atomic: the signal may be handled on any thread of the process
// and looked at from any other.
#include <signal.h>

#include <atomic>
#include <csignal>

#include "winenv/console_control.h"
#include "winenv/error.h"

namespace winenv {
namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_event(int) { received.store(1, std::memory_order_relaxed); }

}  // namespace

bool catch_console_control_events() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0) {
      set_last_error_from_errno();
      return false;
    }
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction caught {};
    caught.sa_handler = on_event;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    if (::sigaction(signal_number, &caught, nullptr) != 0) {
      set_last_error_from_errno();
      return false;
    }
  }
  return true;
}

bool console_control_event_received() { return received.load(std::memory_order_relaxed) != 0; }

}  // namespace winenv
