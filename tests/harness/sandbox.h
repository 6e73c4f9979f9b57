// End-to-end test sandbox: a fresh installation of the built suite, its own
// machine state folder (WINENV_ROOT) and a work folder, and a way to run the
// installed programs as a user would.
#pragma once

#include <string>
#include <vector>

namespace harness {

struct run_options {
  std::vector<std::string> environment;  // "NAME=value" added to (or replacing) the inherited ones
  std::string directory;                 // working folder; empty: the sandbox's work folder (Sandbox::run)
                                         // or this process's (run_program)
  std::string input;                     // standard input (Background: empty means /dev/null)
  bool as_unprivileged_user = false;     // run as uid/gid 65534
};

struct run_result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// The uid and gid of unprivileged runs.
inline constexpr unsigned unprivileged_id = 65534;

// Runs a program (absolute path) with this process's environment plus
// options.environment, and collects its output and exit status.
run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const run_options& options);

class Sandbox {
 public:
  // Lays out <tmp>/prefix (the staged installation: programs and libraries
  // hard-linked, so a test that replaces one removes it first),
  // <tmp>/root (WINENV_ROOT) and <tmp>/work. Every folder is open to the
  // unprivileged user for reading.
  Sandbox();
  // Removes the sandbox unless SUITE_KEEP_SANDBOX is set.
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& top() const { return top_; }
  const std::string& prefix() const { return prefix_; }
  const std::string& root() const { return root_; }
  const std::string& work() const { return work_; }

  // Runs a program: a path relative to the prefix ("bin/winreg") or absolute,
  // with WINENV_ROOT set to the sandbox's and the work folder as default
  // working folder.
  run_result run(const std::string& program, const std::vector<std::string>& arguments,
                 const run_options& options = {}) const;

  // Writes a file (folders created), returns its path.
  std::string write_file(const std::string& path, const std::string& content) const;

 private:
  std::string top_;
  std::string prefix_;
  std::string root_;
  std::string work_;
};

// A program running in the background; its standard output and error go to
// files. Stopped (SIGTERM, then SIGKILL after five seconds) when destroyed.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& arguments, const run_options& options,
             const std::string& output_file);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  int pid() const { return pid_; }
  // Waits until the output file holds `text`; false after `seconds`.
  bool wait_for_output(const std::string& text, int seconds = 10) const;
  // Sends a signal and waits for the end: the exit status (128 + signal).
  int stop(int signal_number = 15);
  const std::string& output_file() const { return output_file_; }

 private:
  int pid_ = -1;
  std::string output_file_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace harness
