#include "interruption.h"

#include "winenv/console_control.h"

namespace mergelog {

// Without the handler the run is only as safe as before: it is not a reason to fail.
void catch_interruptions() { winenv::catch_console_control_events(); }

bool interrupted() { return winenv::console_control_event_received(); }

}  // namespace mergelog
