// The end of a configuration pass: the paths are resolved to host paths
// (relative ones against the final ServerRoot) and checked, and with
// DUMP_VHOSTS defined the parsed settings are shown.
#include <sys/stat.h>

#include <apr_strings.h>

#include <cstdio>
#include <string>

#include "paths.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_log.h"
#include "settings.h"

namespace pmxadm {
namespace {

// A path that maps nowhere only earns a warning and the pass goes on. The host form is emptied, so
// later code can take an empty string as unresolved instead of using a leftover value.
void resolve(const std::string& root, const std::string& path, std::string& host, const char* what) {
  if (!host_path_of(root, path, host)) {
    host.clear();
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_WARNING, 0, nullptr, "%s %s names no drive of this machine", what,
                 path.c_str());
  }
}

// The empty check comes first, so an unresolved path counts as no folder. stat follows links, so a
// link to a folder passes.
bool is_directory(const std::string& host) {
  struct stat info {};
  return !host.empty() && stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void dump(const server_rec* s) {
  const pmx_settings& settings = *s->settings;
  std::printf("VirtualHost configuration:\n");
  // An empty host prints as "*", so port 8080 on it gives "*:8080".
  for (const auto& address : settings.listens) {
    std::printf("%s:%u  is the main server %s (%s)\n", address.host.empty() ? "*" : address.host.c_str(), address.port,
                s->server_hostname, s->config_file);
  }
  std::printf("ServerRoot: \"%s\"\n", settings.server_root.c_str());
  std::printf("Main DocumentRoot: \"%s\"\n", settings.document_root_host.c_str());
  std::printf("Main ErrorLog: \"%s\"\n", settings.error_log_host.c_str());
  std::printf("PidFile: \"%s\"\n", settings.pid_file_host.c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace pmxadm

extern "C" AP_DECLARE(void) ap_fini_vhost_config(apr_pool_t* p, server_rec* s) {
  using namespace pmxadm;
  pmx_settings& settings = *s->settings;
  const std::string& root = settings.server_root;
  // Copied into the pool because a pointer into the settings string would dangle once that string
  // changes or goes; the copy lives as long as p.
  ap_server_root = apr_pstrdup(p, root.c_str());
  resolve(root, settings.document_root, settings.document_root_host, "DocumentRoot");
  resolve(root, settings.error_log, settings.error_log_host, "ErrorLog");
  resolve(root, settings.pid_file, settings.pid_file_host, "PidFile");
  resolve(root, settings.types_config, settings.types_config_host, "TypesConfig");
  for (auto& rule : settings.directories) resolve(root, rule.path, rule.host_path, "<Directory>");
  // Needs the host form resolved above. A DocumentRoot on an unmapped drive therefore gets both
  // warnings.
  if (!is_directory(settings.document_root_host)) {
    ap_log_error(APLOG_MARK, APLOG_STARTUP | APLOG_WARNING, 0, nullptr, "DocumentRoot %s is not a folder",
                 settings.document_root.c_str());
  }
  if (ap_exists_config_define("DUMP_VHOSTS") != 0) dump(s);
}
