// Running one batch application: the command line from the request, the
// Java runtime (or the program standing in for it), the output relayed as
// it comes, and the exit status.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winenv/pipe.h"
#include "winenv/process.h"

namespace batchserver {

struct job_request {
  std::vector<std::string> arguments;  // Java options, class, application arguments
  std::string current_directory;       // Windows form
  std::string usrconf_cfg;             // Windows form, or empty
  std::int32_t client_pid = 0;
};

// Decodes the 1816-byte exec request record.
std::optional<job_request> decode_execjob(const std::vector<char>& body);

// The running application, shared with the thread that answers killjob.
class job_slot {
 public:
  // Claims the slot; false when an application already runs.
  bool claim();
  void set(winenv::Process* process);
  void release();
  // Ends the running application; false when none runs.
  bool kill();
  // Ends the running application and refuses later claims (the server stops).
  void shut();

 private:
  std::mutex mutex_;
  bool shut_ = false;
  bool busy_ = false;
  winenv::Process* process_ = nullptr;
  bool killed_ = false;
};

struct runtime {
  std::string ejb_home_host;  // for jdk.home in the definition files
  std::string program;        // stands in for java when not empty
};

// Runs the application (its standard input empty) and relays its output to
// the response pipe; ends with the exec_result. The application is stopped
// when the command hangs up. The slot must have been claimed.
void run_job(const runtime& setup, const job_request& request, winenv::Pipe& response, job_slot& slot);

}  // namespace batchserver
