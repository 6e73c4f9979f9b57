// The settings of one configuration pass, filled by the directives and
// owned by the configuration pool (a clean-up deletes them). Paths are kept
// as written; the host paths are resolved at the end of the pass.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pmxadmcore/ap_base.h"

namespace pmxadm {

struct site;

enum class access { unset, granted, denied, local };

struct options_set {
  bool indexes = false;
  bool follow_symlinks = false;
};

// A <Directory> section: what its body set, and where it stood.
struct directory_rule {
  std::string path;       // as written
  std::string host_path;  // resolved, no trailing '/'
  access require = access::unset;
  std::optional<options_set> options;
};

// A <Location> section: the access to the URLs under its prefix.
struct location_rule {
  std::string prefix;
  access require = access::unset;
};

struct listen_address {
  std::string host;  // empty: every address
  unsigned port = 0;
  std::string text;  // as written, for messages
};

struct log_target {
  std::string file;    // as written
  std::string format;  // the format text
};

}  // namespace pmxadm

// Declared in the C interface as an opaque record.
struct pmx_settings {
  std::string server_root;  // as given (-d, ServerRoot)
  std::string server_name;
  std::string document_root = "htdocs";
  std::vector<std::string> directory_index{"index.html"};
  std::string error_log = "logs/error.log";
  int log_level = 4;
  std::vector<std::pair<std::string, std::string>> log_formats;  // nickname, format
  std::string default_format = "%h %l %u %t \"%r\" %>s %b";      // for TransferLog
  std::vector<pmxadm::log_target> access_logs;
  std::vector<int> access_log_fds;  // opened by open_logs, in access_logs order
  std::string pid_file = "logs/pmxadmind.pid";
  int timeout = 60;
  bool keep_alive = true;
  int max_keep_alive_requests = 100;
  int max_clients = 256;
  int header_timeout = 20;  // RequestReadTimeout header=20-40,MinRate=500; 0: off
  int header_timeout_max = 40;
  int header_min_rate = 500;
  long long limit_request_body = 65536;
  std::string types_config = "conf/mime.types";
  std::vector<pmxadm::listen_address> listens;
  std::deque<pmxadm::directory_rule> directories;  // a deque: sections keep pointers while they fill
  std::deque<pmxadm::location_rule> locations;
  pmxadm::options_set root_options;  // outside every <Directory>

  // Resolved at the end of the pass (host paths).
  std::string document_root_host;
  std::string error_log_host;
  std::string pid_file_host;
  std::string types_config_host;

  // Built by the post-configuration step; what the requests of the
  // generation read.
  std::shared_ptr<pmxadm::site> site;
};
