#include "generation.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "core_state.h"
#include "pmxadmcore/ap_log.h"
#include "request.h"
#include "settings.h"

namespace pmxadm {
namespace {

// Per connection, for the request head and the answer's head. The HTTP
// library clears the whole of it before every request, which made the
// clearing of a 32 KB area the largest single cost of a small request.
constexpr std::size_t connection_memory = 16 * 1024;

unsigned worker_threads() {
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<unsigned>(std::clamp(2 * cpus, 2L, 32L));
}

// Descriptors kept free of connections: the logs, the listening sockets and
// the files being served.
constexpr long reserved_descriptors = 64;
constexpr long most_connections = 100000;

// The most connections open at once, whatever their state: as many as the
// descriptor limit allows, which is raised to its hard limit first (the
// connections still sending their first head are not held against
// MaxClients, and may be many).
int connection_ceiling(int max_clients) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  const long descriptors = limit.rlim_cur == RLIM_INFINITY ? most_connections : static_cast<long>(limit.rlim_cur);
  return static_cast<int>(
      std::clamp(descriptors - reserved_descriptors, static_cast<long>(max_clients), most_connections));
}

void mhd_log(void* /*cls*/, const char* fmt, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, args);
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  note_library_message(line.c_str());
  ap_log_error(APLOG_MARK, APLOG_INFO, 0, nullptr, "http: %s", line.c_str());
}

MHD_Daemon* start_daemon(const site& serving, const pmx_settings& settings, int ceiling) {
  const unsigned threads = worker_threads();
  // The limits are kept by the accepting thread over all workers; each
  // worker may hold every connection, as the connections handed to it are
  // not spread evenly.
  const unsigned limit = static_cast<unsigned>(ceiling) * threads;
  void* cls = const_cast<site*>(&serving);
  return MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_TURBO | MHD_USE_NO_LISTEN_SOCKET |
          MHD_USE_ERROR_LOG,
      0, nullptr, nullptr, handle_request, cls, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
      limit, MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(settings.timeout), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      connection_memory, MHD_OPTION_URI_LOG_CALLBACK, request_begins, cls, MHD_OPTION_NOTIFY_COMPLETED, request_ends,
      cls, MHD_OPTION_NOTIFY_CONNECTION, connection_changes, cls, MHD_OPTION_UNESCAPE_CALLBACK, leave_escaped, nullptr,
      MHD_OPTION_EXTERNAL_LOGGER, mhd_log, nullptr, MHD_OPTION_END);
}

}  // namespace

generation::generation(std::shared_ptr<const site> serving) : site_(std::move(serving)) {}

generation::~generation() { stop(); }

bool generation::start(const pmx_settings& settings, const server_rec* s) {
  std::vector<acceptor::target> targets;
  const int ceiling = connection_ceiling(settings.max_clients);
  if (!site_->heads.start()) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, s, "could not start watching request heads");
    return false;
  }
  for (const auto& l : core().listeners) {
    MHD_Daemon* daemon = start_daemon(*site_, settings, ceiling);
    if (daemon == nullptr) {
      ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, s, "could not start serving on %s", l.key.c_str());
      stop();
      return false;
    }
    daemons_.push_back(daemon);
    targets.push_back({l.fd.get(), daemon, &site_->connections});
  }
  accepting_ = std::make_unique<acceptor>(std::move(targets), settings.max_clients, ceiling);
  if (!accepting_->start()) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, s, "could not start accepting connections");
    stop();
    return false;
  }
  return true;
}

void generation::stop_accepting() {
  if (accepting_) accepting_->stop();
  site_->connections.ending = true;
}

bool generation::done() const {
  const connection_counts& counts = site_->connections;
  return idle() && counts.pending.load() + counts.fresh.load() == 0;
}

bool generation::idle() const { return site_->connections.in_flight.load() == 0; }

void generation::stop() {
  if (accepting_) accepting_->stop();
  for (MHD_Daemon* daemon : daemons_) MHD_stop_daemon(daemon);
  daemons_.clear();
  site_->heads.stop();
  // What the stopped daemons no longer count (a connection handed over but
  // never taken up is closed without notice) leaves the process's counts.
  connection_counts& counts = site_->connections;
  core_state& state = core();
  state.open_connections -= counts.open.exchange(0);
  state.in_flight -= counts.in_flight.exchange(0);
  state.heading_connections -= counts.heading.exchange(0);
  counts.pending = 0;
  counts.fresh = 0;
}

}  // namespace pmxadm
