// Opening the logs of a generation (the open_logs hook): the error log and
// every access log, appended to, in the log pool, whose clearing closes them.
#include <apr_pools.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "log_state.h"
#include "logs_module.h"
#include "paths.h"
#include "pmxadmcore/ap_log.h"
#include "settings.h"

namespace pmxadm {
namespace {

apr_status_t close_error_log(void* data) {
  set_error_log(-1, APLOG_WARNING);
  ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
  return APR_SUCCESS;
}

apr_status_t close_fd(void* data) {
  ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
  return APR_SUCCESS;
}

void* as_data(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)); }

}  // namespace

int open_logs(apr_pool_t* /*pconf*/, apr_pool_t* plog, apr_pool_t* /*ptemp*/, server_rec* s) {
  pmx_settings& settings = *s->settings;
  const int error_fd = settings.error_log_host.empty() ? -1 : open_error_log(settings.error_log_host);
  if (error_fd < 0) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, settings.error_log_host.empty() ? 0 : errno, nullptr,
                 "could not open the error log %s", settings.error_log.c_str());
    return DONE;
  }
  set_error_log(error_fd, settings.log_level);
  apr_pool_cleanup_register(plog, as_data(error_fd), close_error_log, apr_pool_cleanup_null);
  settings.access_log_fds.clear();
  for (const auto& log : settings.access_logs) {
    std::string host;
    const int fd = host_path_of(settings.server_root, log.file, host)
                       ? ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                       : -1;
    if (fd < 0) {
      ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "could not open the access log %s",
                   log.file.c_str());
      return DONE;
    }
    apr_pool_cleanup_register(plog, as_data(fd), close_fd, apr_pool_cleanup_null);
    settings.access_log_fds.push_back(fd);
  }
  return OK;
}

}  // namespace pmxadm
