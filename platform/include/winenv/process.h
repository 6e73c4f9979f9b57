// Processes: open by id, wait, terminate, exit codes, and starting a child.
//
// A Process owns a process descriptor (pidfd), so it keeps naming the same
// process even after the id is reused. Calls return false (or an invalid
// Process) on failure and set the last-error value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winenv/descriptor.h"

namespace winenv {

inline constexpr std::uint32_t infinite = 0xFFFFFFFFu;
inline constexpr std::uint32_t still_active = 259;

enum wait_result : std::uint32_t {
  wait_object_0 = 0,
  wait_abandoned = 0x80,
  wait_timeout = 258,
  wait_failed = 0xFFFFFFFFu,
};

class Process {
 public:
  Process() = default;
  Process(int pidfd, std::uint32_t id, bool is_child) : pidfd_(pidfd), id_(id), is_child_(is_child) {}
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool valid() const { return pidfd_.valid(); }
  explicit operator bool() const { return valid(); }
  std::uint32_t id() const { return id_; }
  int native() const { return pidfd_.get(); }
  void close();

  // Exit status bookkeeping used by the calls below.
  bool is_child() const { return is_child_; }
  std::optional<std::uint32_t> exit_code;        // known once the process has ended
  std::optional<std::uint32_t> terminated_with;  // set by terminate_process

 private:
  Descriptor pidfd_;
  std::uint32_t id_ = 0;
  bool is_child_ = false;
};

std::uint32_t current_process_id();

// Opens a running process. error_invalid_parameter when there is none with
// that id, error_access_denied when this process may not signal it.
Process open_process(std::uint32_t id);

// Waits until the process ends or the time (milliseconds, or infinite) runs
// out: wait_object_0, wait_timeout, or wait_failed with the last error set.
std::uint32_t wait_for_process(Process& process, std::uint32_t milliseconds);

// Ends the process at once; its exit code reads as exit_code afterwards.
// error_access_denied when it has already ended or may not be signalled.
bool terminate_process(Process& process, std::uint32_t exit_code);

// still_active while it runs. A child's code is its exit status (128 + signal
// when a signal ended it); a process ended through terminate_process reads as
// the code given there. Any other process's code cannot be known here:
// error_not_supported.
bool get_exit_code_process(Process& process, std::uint32_t& code);

struct process_start {
  std::string application;             // path in Windows or host form; a bare name is looked up on PATH
  std::vector<std::string> arguments;  // argument vector after the program name
  std::optional<std::vector<std::string>> environment;  // "NAME=value" entries; unset: this process's
  std::string current_directory;                        // Windows or host form; empty: this process's
  bool inherit_handles = false;                         // pass on descriptors made inheritable (File::set_inheritable)
  int standard_input = -1;  // descriptors for the child's standard streams; -1: this process's
  int standard_output = -1;
  int standard_error = -1;
  // The child is killed when the thread that started it ends (and so when
  // this process ends, however it ends), as a job object that kills its
  // processes on close would: a worker started for one task is never left
  // behind. Start such a child from a thread that outlives it.
  bool ends_with_parent = false;
};

// Makes a write to a pipe or socket whose reader has gone fail with
// error_no_data (broken pipe) instead of ending this process by signal, as
// such writes do on Windows. A program calls it once at start.
void ignore_broken_pipe_signal();

// Starts a child process. error_file_not_found when the program is missing,
// error_access_denied when it cannot be run, error_directory for a bad
// current directory.
Process create_process(const process_start& start);

}  // namespace winenv
