// Opening the logs of a generation (the open_logs hook): the error log and
// every access log, appended to, in the log pool, whose clearing closes them.
#include <apr_pools.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "log_state.h"
#include "logs_module.h"
#include "paths.h"
#include "pmxadmcore/ap_log.h"
#include "settings.h"
#include "winenv/descriptor.h"

namespace pmxadm {
namespace {

// The log pool owns the logs' descriptors: each is released to it when
// opened and taken back here, by its cleanup, to be closed.
winenv::Descriptor taken_back(void* data) {
  return winenv::Descriptor(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
}

apr_status_t close_error_log(void* data) {
  set_error_log(-1, APLOG_WARNING);
  taken_back(data).reset();
  return APR_SUCCESS;
}

apr_status_t close_fd(void* data) {
  taken_back(data).reset();
  return APR_SUCCESS;
}

void* as_data(winenv::Descriptor fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd.release())); }

}  // namespace

int open_logs(apr_pool_t* /*pconf*/, apr_pool_t* plog, apr_pool_t* /*ptemp*/, server_rec* s) {
  pmx_settings& settings = *s->settings;
  winenv::Descriptor error_fd(settings.error_log_host.empty() ? -1 : open_error_log(settings.error_log_host));
  if (!error_fd) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, settings.error_log_host.empty() ? 0 : errno, nullptr,
                 "could not open the error log %s", settings.error_log.c_str());
    return DONE;
  }
  set_error_log(error_fd.get(), settings.log_level);
  apr_pool_cleanup_register(plog, as_data(std::move(error_fd)), close_error_log, apr_pool_cleanup_null);
  settings.access_log_fds.clear();
  for (const auto& log : settings.access_logs) {
    std::string host;
    winenv::Descriptor fd(host_path_of(settings.server_root, log.file, host)
                              ? ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                              : -1);
    if (!fd) {
      ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "could not open the access log %s",
                   log.file.c_str());
      return DONE;
    }
    settings.access_log_fds.push_back(fd.get());
    apr_pool_cleanup_register(plog, as_data(std::move(fd)), close_fd, apr_pool_cleanup_null);
  }
  return OK;
}

}  // namespace pmxadm
