// The processing model: libmicrohttpd daemons (an epoll thread pool each),
// fed by one accepting thread from the listening sockets of the index, until
// a signal ends the generation. SIGHUP (or SIGUSR1) is a graceful restart: the accepting
// thread stops, the connections it took begin their first request and the
// requests in progress finish (for at most the Timeout), and the sockets
// stay open in the index for the next generation, so no connection is
// refused or dropped. SIGTERM and SIGINT stop the server the same way and
// close them.
#include <microhttpd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "acceptor.h"
#include "control.h"
#include "core_state.h"
#include "listeners.h"
#include "pmxadmcore/ap_log.h"
#include "pmxadmcore/ap_mpm.h"
#include "request.h"
#include "settings.h"
#include "site.h"

namespace pmxadm {
namespace {

constexpr std::size_t connection_memory = 32 * 1024;

sigset_t control_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

unsigned worker_threads() {
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<unsigned>(std::clamp(2 * cpus, 2L, 32L));
}

void mhd_log(void* /*cls*/, const char* fmt, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, args);
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  ap_log_error(APLOG_MARK, APLOG_INFO, 0, nullptr, "http: %s", line.c_str());
}

MHD_Daemon* start_daemon(site& s, const pmx_settings& settings) {
  const unsigned threads = worker_threads();
  // MaxClients is kept by the accepting thread over all workers; each worker
  // may hold all of them, as the connections handed to it are not spread
  // evenly.
  const unsigned limit = static_cast<unsigned>(settings.max_clients) * threads;
  return MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_TURBO | MHD_USE_NO_LISTEN_SOCKET |
          MHD_USE_ERROR_LOG,
      0, nullptr, nullptr, handle_request, &s, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
      limit, MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(settings.timeout),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory, MHD_OPTION_URI_LOG_CALLBACK, request_begins, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, request_ends, &s, MHD_OPTION_NOTIFY_CONNECTION, connection_changes, nullptr,
      MHD_OPTION_UNESCAPE_CALLBACK, leave_escaped, nullptr, MHD_OPTION_EXTERNAL_LOGGER, mhd_log, nullptr,
      MHD_OPTION_END);
}

void stop_daemons(std::vector<MHD_Daemon*>& daemons) {
  for (MHD_Daemon* daemon : daemons) MHD_stop_daemon(daemon);
  daemons.clear();
}

// Stops accepting, lets the connections already taken begin their first
// request (for a moment) and the requests in progress end, then stops the
// daemons. The listening sockets stay open: they belong to the index.
void wind_down(acceptor& accepting, std::vector<MHD_Daemon*>& daemons, int grace_seconds) {
  accepting.stop();
  const core_state& state = core();
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(grace_seconds);
  const auto fresh_deadline = start + std::chrono::seconds(std::min(grace_seconds, 2));
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool requests = state.in_flight.load() > 0 && now < deadline;
    const bool fresh = state.pending_connections.load() + state.fresh_connections.load() > 0 && now < fresh_deadline;
    if (!requests && !fresh) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop_daemons(daemons);
}

// The connection counts start afresh with each generation: the daemons of
// the last one are gone, and with them whatever they had not yet counted.
void reset_connection_counts(core_state& state) {
  state.open_connections = 0;
  state.pending_connections = 0;
  state.fresh_connections = 0;
}

}  // namespace
}  // namespace pmxadm

extern "C" AP_DECLARE(int) ap_mpm_run(apr_pool_t* /*pconf*/, apr_pool_t* /*plog*/, server_rec* s) {
  using namespace pmxadm;
  core_state& state = core();
  const sigset_t signals = control_signals();
  // Blocked before any worker thread exists, so the threads inherit the mask
  // and only sigwait below sees the signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  ++state.generation;
  state.generation_started_microseconds = now_microseconds();
  if (state.generation == 0) state.started_microseconds = state.generation_started_microseconds;

  reset_connection_counts(state);
  site& current = *s->settings->site;
  std::vector<MHD_Daemon*> daemons;
  std::vector<acceptor::target> targets;
  for (const auto& l : state.listeners) {
    MHD_Daemon* daemon = start_daemon(current, *s->settings);
    if (daemon == nullptr) {
      ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, s, "could not start serving on %s", l.key.c_str());
      stop_daemons(daemons);
      close_listeners();
      return 1;
    }
    daemons.push_back(daemon);
    targets.push_back({l.fd, daemon});
  }
  acceptor accepting(std::move(targets), s->settings->max_clients);
  if (!accepting.start()) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, s, "could not start accepting connections");
    stop_daemons(daemons);
    close_listeners();
    return 1;
  }
  ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, s, "%s (pid %d) serving, generation %d", current.server_version.c_str(),
               static_cast<int>(::getpid()), state.generation);
  report_ready();

  for (;;) {
    int signal_number = 0;
    if (sigwait(&signals, &signal_number) != 0) continue;
    // SIGUSR1 is what log rotation tools send common web servers to reopen
    // their logs; a graceful restart does that (and would otherwise be the
    // signal's default: the server killed without a word).
    if (signal_number == SIGHUP || signal_number == SIGUSR1) {
      ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, s, "graceful restart requested; reading the configuration again");
      wind_down(accepting, daemons, s->settings->timeout);
      return 0;
    }
    ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, s, "shutting down (signal %d)", signal_number);
    wind_down(accepting, daemons, std::min(s->settings->timeout, 5));
    close_listeners();
    return 1;
  }
}
