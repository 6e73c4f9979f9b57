// The processing model: generations (generation.h) serving on the sockets
// of the listener index until a signal ends them. SIGHUP (or SIGUSR1, which
// log rotation tools send web servers) is a graceful restart: the running
// generation stops accepting and serves on what it took, beside the next
// one, which accepts on the same sockets as soon as the configuration is read
// again, so no connection is refused, none waits for a slow one and no
// request in progress is cut. SIGTERM and SIGINT stop the server: every
// generation stops accepting, requests in progress get a few seconds to end,
// and the sockets are closed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "control.h"
#include "core_state.h"
#include "generation.h"
#include "listeners.h"
#include "pmxadmcore/ap_log.h"
#include "pmxadmcore/ap_mpm.h"
#include "settings.h"
#include "site.h"

namespace pmxadm {
namespace {

// How often ending generations are looked at while they serve on.
constexpr int ending_check_milliseconds = 100;
// A connection taken just before a stop gets this long to send its request.
constexpr int fresh_grace_seconds = 2;
constexpr int stop_grace_seconds = 5;

sigset_t control_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Generations a restart ended that still serve what they took. Stopped at
// the latest when the process pool goes (a restart whose configuration
// fails ends the process).
std::vector<std::unique_ptr<generation>>& ending() {
  static std::vector<std::unique_ptr<generation>> generations;
  return generations;
}

apr_status_t stop_ending(void* /*data*/) {
  ending().clear();
  return APR_SUCCESS;
}

void stop_finished_generations() {
  auto& generations = ending();
  generations.erase(std::remove_if(generations.begin(), generations.end(),
                                   [](const std::unique_ptr<generation>& g) { return g->done(); }),
                    generations.end());
}

// The next control signal; while ended generations still serve, they are
// looked at in between and stopped once done.
int next_signal(const sigset_t& signals) {
  for (;;) {
    int signal_number = 0;
    if (ending().empty()) {
      if (sigwait(&signals, &signal_number) == 0) return signal_number;
      continue;
    }
    const timespec pause{0, ending_check_milliseconds * 1000000L};
    signal_number = sigtimedwait(&signals, nullptr, &pause);
    if (signal_number > 0) return signal_number;
    stop_finished_generations();
  }
}

// Every generation stops accepting; the requests in progress get `grace`
// seconds to end (a connection just taken, up to two to begin its
// request); then all are stopped.
void stop_all(generation& current, int grace_seconds) {
  auto& generations = ending();
  current.stop_accepting();
  for (auto& g : generations) g->stop_accepting();
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(grace_seconds);
  const auto fresh_deadline = start + std::chrono::seconds(std::min(grace_seconds, fresh_grace_seconds));
  const auto all = [&](bool (generation::*test)() const) {
    return (current.*test)() && std::all_of(generations.begin(), generations.end(),
                                            [&](const std::unique_ptr<generation>& g) { return (*g.*test)(); });
  };
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool requests = !all(&generation::idle) && now < deadline;
    const bool fresh = !all(&generation::done) && now < fresh_deadline;
    if (!requests && !fresh) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  current.stop();
  generations.clear();
}

}  // namespace
}  // namespace pmxadm

extern "C" AP_DECLARE(int) ap_mpm_run(apr_pool_t* /*pconf*/, apr_pool_t* /*plog*/, server_rec* s) {
  using namespace pmxadm;
  core_state& state = core();
  const sigset_t signals = control_signals();
  // Blocked before any worker thread exists, so the threads inherit the mask
  // and only the waits below see the signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  if (state.generation < 0) apr_pool_cleanup_register(s->process->pool, nullptr, stop_ending, apr_pool_cleanup_null);
  ++state.generation;
  state.generation_started_microseconds = now_microseconds();
  if (state.generation == 0) state.started_microseconds = state.generation_started_microseconds;

  const pmx_settings& settings = *s->settings;
  auto current = std::make_unique<generation>(settings.site);
  if (!current->start(settings, s)) {
    stop_all(*current, 0);
    close_listeners();
    return 1;
  }
  ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, s, "%s (pid %d) serving, generation %d",
               settings.site->server_version.c_str(), static_cast<int>(::getpid()), state.generation);
  report_ready();

  const int signal_number = next_signal(signals);
  if (signal_number == SIGHUP || signal_number == SIGUSR1) {
    ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, s, "graceful restart requested; reading the configuration again");
    current->stop_accepting();
    ending().push_back(std::move(current));
    return 0;
  }
  ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, s, "shutting down (signal %d)", signal_number);
  stop_all(*current, std::min(settings.timeout, stop_grace_seconds));
  close_listeners();
  return 1;
}
