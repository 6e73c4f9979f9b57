// Xvfb and xdotool for window tests: child processes with time limits.
#include "xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "winenv/descriptor.h"

namespace winenv::testing {
namespace {

using clock_type = std::chrono::steady_clock;

// The pointers lead into words, so words must stay alive and unchanged until execv has run. The
// null at the end is how execv finds the end of the list.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a program with its output in *output; false on failure or time-out.
bool run(std::vector<std::string> words, const std::string& display, std::string* output, int seconds) {
  // words[0] has to be a full path, since execv does not search PATH. A failed execv shows as exit
  // status 127 and so as false.
  winenv::Descriptor out;
  winenv::Descriptor child_out;
  if (!winenv::open_pipe(out, child_out)) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(child_out.get(), 1);  // the pipe's own ends are close-on-exec
    ::setenv("DISPLAY", display.c_str(), 1);
    auto argv = argv_of(words);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // While the parent held its own copy of the write end, read would not report the end of the
  // output.
  child_out.reset();
  std::string text;
  // One limit for all reads together: each poll gets just the time that is left.
  const auto deadline = clock_type::now() + std::chrono::seconds(seconds);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0) break;
    pollfd p{out.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t got = ::read(out.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  out.reset();
  // The output has ended or the time is up, so the child gets one more second and is killed after
  // that. A killed child gives -1 and so false.
  const int status = wait_with_limit(pid, 1);
  if (output != nullptr) *output = text;
  return status == 0;
}

}  // namespace

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

int wait_with_limit(pid_t pid, int seconds) {
  const auto deadline = clock_type::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (clock_type::now() < deadline) {
    // WNOHANG gives 0 while the process still runs. A process ended by a signal is told as 128
    // plus the signal's number, so SIGTERM, 15, gives 143.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Held while an X server starts, by every test process of the machine, so
// that no two servers choose a free display at the same moment.
class StartLock {
 public:
  // Waits here until no other process holds the lock. Close-on-exec keeps Xvfb from inheriting the
  // descriptor and with it the lock. If the file can't be opened, the start goes ahead unlocked.
  StartLock() : fd_(::open("/tmp/winenv-test-xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_) ::flock(fd_.get(), LOCK_EX);
  }

 private:
  winenv::Descriptor fd_;  // the lock goes with it
};

// A return before the end leaves pid_ at -1 or display_ empty, so running() is false.
XvfbSession::XvfbSession() {
  const std::string xvfb = find_program("Xvfb");
  if (xvfb.empty()) return;
  char log_name[] = "/tmp/winenv-test-xvfb-XXXXXX";
  winenv::Descriptor log(::mkstemp(log_name));
  if (!log) return;
  log_ = log_name;
  const StartLock turn;
  // Not close-on-exec: Xvfb writes the display number into the write end.
  int ends[2];
  if (::pipe(ends) != 0) return;
  winenv::Descriptor ready(ends[0]);
  winenv::Descriptor ready_write(ends[1]);
  pid_ = ::fork();
  if (pid_ == 0) {
    ready.reset();
    ::dup2(log.get(), 2);
    // -noreset: the server keeps its state when its last client leaves, so a
    // client arriving just then never meets a server half way through a reset.
    std::vector<std::string> words{xvfb,        "-displayfd", std::to_string(ready_write.get()),
                                   "-screen",   "0",          "1024x768x24",
                                   "-nolisten", "tcp",        "-noreset"};
    auto argv = argv_of(words);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  log.reset();
  // Leaves the write end to Xvfb alone, so a server that dies early ends the read below at once
  // instead of after the ten seconds.
  ready_write.reset();
  std::string number;
  pollfd p{ready.get(), POLLIN, 0};
  char buffer[32];
  while (::poll(&p, 1, 10000) > 0) {
    const ssize_t got = ::read(ready.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
    // The number may come in pieces; the newline marks it complete. "7\n" ends up as display ":7".
    if (number.find('\n') != std::string::npos) break;
  }
  ready.reset();
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) return;
  display_ = ":" + number;
  // Running only once a real client has been answered on the display.
  const auto deadline = clock_type::now() + std::chrono::seconds(15);
  while (!xdotool({"getdisplaygeometry"}, nullptr, 5)) {
    if (clock_type::now() >= deadline) {
      // Clearing display_ is what makes running() false, as pid_ stays set for the destructor to
      // stop the server.
      display_.clear();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

XvfbSession::~XvfbSession() {
  if (!log_.empty()) ::unlink(log_.c_str());
  // kill with 0 or -1 would signal a whole set of processes and not one server.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  wait_with_limit(pid_, 5);
}

std::string XvfbSession::log() const {
  std::ifstream in(log_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool XvfbSession::xdotool(const std::vector<std::string>& arguments, std::string* output, int seconds) const {
  const std::string program = find_program("xdotool");
  if (program.empty()) return false;
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run(words, display_, output, seconds);
}

unsigned long XvfbSession::wait_for_window(const std::string& title, int seconds, unsigned long except) const {
  const auto deadline = clock_type::now() + std::chrono::seconds(seconds);
  while (clock_type::now() < deadline) {
    std::string found;
    // The anchors keep "Pick" from matching "Pick a row". A search that finds nothing fails, which
    // just means another round.
    if (xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &found, 5)) {
      std::istringstream ids(found);
      for (unsigned long id = 0; ids >> id;)
        if (id != except) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

bool XvfbSession::window_shown(const std::string& title, unsigned long except) const {
  std::string found;
  // Asks once and does not wait; the answer is also false when xdotool itself fails.
  if (!xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &found, 5)) return false;
  std::istringstream ids(found);
  for (unsigned long id = 0; ids >> id;)
    if (id != except) return true;
  return false;
}

bool XvfbSession::window_origin(unsigned long window, int& x, int& y) const {
  std::string shell;
  if (!xdotool({"getwindowgeometry", "--shell", std::to_string(window)}, &shell)) return false;
  std::istringstream lines(shell);
  std::string line;
  bool have_x = false, have_y = false;
  while (std::getline(lines, line)) {
    // The comma stores the number and then yields true, so a coordinate of 0 still counts as
    // found. "X=120" gives 120.
    if (line.starts_with("X=")) have_x = (x = std::atoi(line.c_str() + 2), true);
    if (line.starts_with("Y=")) have_y = (y = std::atoi(line.c_str() + 2), true);
  }
  return have_x && have_y;
}

bool XvfbSession::click(unsigned long window, int x, int y) const {
  int left = 0, top = 0;
  if (!window_origin(window, left, top)) return false;
  // A window at 100, 50 clicked at 20, 8 moves the pointer to 120, 58. --sync holds the click back
  // until the pointer has moved.
  return xdotool({"mousemove", "--sync", std::to_string(left + x), std::to_string(top + y), "click", "1"});
}

bool XvfbSession::key(unsigned long window, const std::string& name) const {
  // The key goes to whatever window has the focus, so the focus must have arrived first, which
  // --sync waits for.
  return xdotool({"windowfocus", "--sync", std::to_string(window), "key", name});
}

}  // namespace winenv::testing
