// An unpatch library, loaded and called in a helper process of its own.
//
// The unpatch libraries belong to the product being patched, not to rvputil:
// one that crashes, or never returns, must not take the uninstall with it
// half-way. So the library is loaded by the helper program
// rvputil_unpatch_host (beside the running program), which keeps it loaded
// from the reading of the version's records until the version is done, so a
// library keeps its state between its before and after calls as it would in
// process. rvputil talks to the helper over a named pipe of its own; the
// helper inherits the run log's descriptor and hands it to the library.
//
// A helper that ends without answering (a crash) gives the result
// call_abended; one that does not answer within the time limit is killed
// and gives call_timed_out. Either way the helper is gone, and later calls
// give call_abended at once. The reason goes to the run log.
#pragma once

#include <cstdint>
#include <string>

#include "winenv/pipe.h"
#include "winenv/process.h"

namespace rvputil {

inline constexpr int call_abended = -3;
inline constexpr int call_timed_out = -4;

// What the library's functions receive, besides the run log.
struct unpatch_call_texts {
  std::string install_dir;  // the first component's installation directory
  std::string product_ini;
  std::string patch_version;
  std::string previous_version;
  std::uint64_t progress_window = 0;
};

enum class host_start {
  loaded,
  load_failed,     // the library did not load (or the helper did not start)
  before_missing,  // the named before function is not exported
  after_missing,
};

// Seconds a call (or the loading) may take: RVPUTIL_UNPATCH_TIMEOUT, else
// 600.
std::uint32_t unpatch_time_limit_seconds();

class UnpatchHost {
 public:
  UnpatchHost() = default;
  ~UnpatchHost();
  UnpatchHost(UnpatchHost&&) noexcept = default;
  UnpatchHost& operator=(UnpatchHost&&) noexcept = default;
  UnpatchHost(const UnpatchHost&) = delete;
  UnpatchHost& operator=(const UnpatchHost&) = delete;

  // Starts the helper, which loads the library (a Windows path) and looks up
  // the functions named (empty: none).
  host_start start(const std::string& library, const std::string& before, const std::string& after,
                   const unpatch_call_texts& texts);
  bool loaded() const { return pipe_.connected(); }

  // The functions' results; call_abended or call_timed_out as above. Safe
  // to call from a worker thread while the window's thread pumps messages.
  int call_before();
  int call_after(int status);

  // Frees the library: the helper is told to end and, when it does not,
  // killed.
  void stop();

 private:
  int call(std::int32_t command, std::int32_t argument, const char* name);
  void lost(const char* name, bool timed_out);

  std::string library_;
  winenv::Process process_;
  winenv::Pipe pipe_;
};

// The helper's side: argument vector after the program name. Returns the
// exit status.
int run_unpatch_host(int argc, char** argv);

}  // namespace rvputil
