// Console control events as signals: the handler only records the event, so
// that the program acts on it at a point where that is safe.
#include <signal.h>

#include <csignal>

#include "winenv/console_control.h"
#include "winenv/error.h"

namespace winenv {
namespace {

volatile std::sig_atomic_t received = 0;

void on_event(int) { received = 1; }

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

bool console_control_event_received() { return received != 0; }

}  // namespace winenv
