/*
 * Prepares a generation for serving in two steps that read the settings hung on the server record.
 * The first fills a new site from the resolved host paths and the log descriptors, which must
 * already be open, and hands it to the settings only when complete. The second takes the pid file
 * and then opens the listeners. Either step answers DONE when it cannot finish.
 */
#include "site_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "core_state.h"
#include "listeners.h"
#include "pid_file.h"
#include "pmxadmcore/ap_log.h"
#include "pmxadmcore/ap_version.h"
#include "site.h"
#include "winenv/descriptor.h"

namespace pmxadm {

int build_site(apr_pool_t* /*pconf*/, apr_pool_t* /*plog*/, apr_pool_t* /*ptemp*/, server_rec* s) {
  try {
    pmx_settings& settings = *s->settings;
    auto built = std::make_shared<site>();
    built->document_root = settings.document_root_host;
    // The directory is opened once and kept with the site; O_DIRECTORY makes a plain file under
    // that name fail here rather than at the first request.
    built->document_root_fd.reset(
        built->document_root.empty() ? -1 : ::open(built->document_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!built->document_root_fd) {
      ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "could not open the DocumentRoot %s",
                   settings.document_root.c_str());
      return DONE;
    }
    built->directories.assign(settings.directories.begin(), settings.directories.end());
    // rules_for lets later entries win, so the order decides between sections. A stable sort keeps
    // sections of equal length as they were written: of two sections for "/srv/a", the second
    // still overrides the first.
    std::stable_sort(built->directories.begin(), built->directories.end(),
                     [](const auto& a, const auto& b) { return a.host_path.size() < b.host_path.size(); });
    built->locations.assign(settings.locations.begin(), settings.locations.end());
    std::stable_sort(built->locations.begin(), built->locations.end(),
                     [](const auto& a, const auto& b) { return a.prefix.size() < b.prefix.size(); });
    built->root_options = settings.root_options;
    built->directory_index = settings.directory_index;
    // Unreadable media types are no reason to refuse the start, unlike a missing document root or
    // log: this only warns and goes on.
    if (!settings.types_config_host.empty() && !built->types.load(settings.types_config_host)) {
      ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_WARNING, 0, nullptr,
                   "could not read TypesConfig %s; using the built-in media types", settings.types_config.c_str());
    }
    // The descriptors run parallel to access_logs, so index i finds the format and the file name
    // of the same log.
    for (std::size_t i = 0; i < settings.access_log_fds.size(); ++i) {
      access_log_file& log = built->access_logs.emplace_back();
      std::string error;
      compile_log_format(settings.access_logs[i].format, log.items, error);  // checked when read
      log.fd.reset(::fcntl(settings.access_log_fds[i], F_DUPFD_CLOEXEC, 0));
      if (!log.fd) {
        ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, errno, nullptr, "could not open the access log %s",
                     settings.access_logs[i].file.c_str());
        return DONE;
      }
    }
    built->keep_alive = settings.keep_alive;
    built->heads.set_limits({settings.header_timeout, settings.header_timeout_max, settings.header_min_rate});
    built->max_keep_alive_requests = settings.max_keep_alive_requests;
    built->limit_request_body = settings.limit_request_body;
    // The text is copied into the site, so version components added after this step do not show in
    // it.
    built->server_version = ap_get_server_version();
    built->server_name = s->server_hostname != nullptr ? s->server_hostname : "";
    // Published last: a return further up leaves settings.site as it was, never pointing at a
    // half-filled site.
    settings.site = std::move(built);
    return OK;
  } catch (const std::bad_alloc&) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_EMERG, 0, nullptr, "out of memory while preparing the server");
    return DONE;
  }
}

int open_listening_sockets(apr_pool_t* /*pconf*/, apr_pool_t* /*plog*/, apr_pool_t* /*ptemp*/, server_rec* s) {
  // The pid file first: a second server on it is told that one runs, not
  // that its port is taken.
  if (!hold_pid_file(s->settings->pid_file_host, s->process->pool)) return DONE;
  return open_listeners(*s->settings) ? OK : DONE;
}

}  // namespace pmxadm
