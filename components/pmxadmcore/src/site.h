// What the request handlers of one generation read: the settings resolved
// to host paths, the open document root and logs, the media types. Built
// after the logs are open and never changed while requests are served.
#pragma once

#include <string>
#include <vector>

#include "access_log.h"
#include "connection_counts.h"
#include "head_watch.h"
#include "mime_types.h"
#include "settings.h"
#include "winenv/descriptor.h"

namespace pmxadm {

struct access_log_file {
  winenv::Descriptor fd;
  std::vector<log_item> items;
};

struct site {
  std::string document_root;  // host path
  winenv::Descriptor document_root_fd;
  std::vector<directory_rule> directories;  // shortest path first
  std::vector<location_rule> locations;     // shortest prefix first
  options_set root_options;
  std::vector<std::string> directory_index;
  mime_types types;
  // Descriptors of its own (copies of the log pool's): the site may serve
  // on while the next generation reopens the logs.
  std::vector<access_log_file> access_logs;
  bool keep_alive = true;
  int max_keep_alive_requests = 100;
  long long limit_request_body = 65536;
  std::string server_version;
  std::string server_name;
  unsigned long max_request_line = 8190;
  mutable connection_counts connections;  // of the generation serving the site
  mutable head_watch heads;               // run by the generation serving the site

  site() = default;
  site(const site&) = delete;
  site& operator=(const site&) = delete;
};

// What applies to one path: from the <Directory> sections that hold it
// (shortest first), then the <Location> sections whose prefix it has.
struct effective_rules {
  options_set options;
  access require = access::granted;
};

effective_rules rules_for(const site& s, const std::string& host_path, const std::string& url_path,
                          access default_require);

// True when the location prefix covers the URL path ("/a" covers "/a",
// "/a/b", not "/ab").
bool prefix_covers(const std::string& prefix, const std::string& path);

}  // namespace pmxadm
