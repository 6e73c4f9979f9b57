// Console control events: Ctrl+C or Ctrl+Break, the console being closed,
// and the end of the session or of the system (here SIGINT, SIGHUP and
// SIGTERM). By default each ends the process at once; a program that must
// leave no half-made files behind catches them instead and ends in its own
// good time.
#pragma once

namespace winenv {

// From now on the events are recorded instead of ending the process. One
// that the process was started to ignore (a program started under nohup,
// say) stays ignored. False with the last error set when the handler cannot
// be set.
bool catch_console_control_events();

// True once an event has been caught.
bool console_control_event_received();

}  // namespace winenv
