// A private X server (Xvfb) for tests that drive real windows with real
// input events, and the input itself through xdotool (XTEST). Every wait has
// a time limit, so a window that never shows fails the test instead of
// hanging it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace winenv::testing {

// The path of a program on PATH, or empty.
std::string find_program(const std::string& name);

class XvfbSession {
 public:
  // Starts Xvfb on a free display (-displayfd); running() tells whether it came up.
  XvfbSession();
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  // Started, and a client has been answered on the display.
  bool running() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  // What the server printed (for failure messages).
  std::string log() const;

  // Runs xdotool with the arguments on this display; its standard output, or
  // nothing when it failed or ran past the time limit.
  bool xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr, int seconds = 20) const;

  // A visible window whose title is exactly title, other than except (waits
  // up to the limit); 0 when none came.
  unsigned long wait_for_window(const std::string& title, int seconds = 20, unsigned long except = 0) const;
  // Whether a visible window of that title other than except is still there.
  bool window_shown(const std::string& title, unsigned long except = 0) const;
  // The window's position on the screen.
  bool window_origin(unsigned long window, int& x, int& y) const;
  // A left click at a point of the window (in its own pixels).
  bool click(unsigned long window, int x, int y) const;
  // Focuses the window and presses a key (an X key name: Return, Escape, Down, ...).
  bool key(unsigned long window, const std::string& name) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string log_;
};

// Waits for a process up to the limit, then kills it; its exit status, or -1
// when it had to be killed.
int wait_with_limit(pid_t pid, int seconds);

}  // namespace winenv::testing
