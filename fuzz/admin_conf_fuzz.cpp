// pmxadmind's configuration: admin.conf read through the configuration
// tree (ap_read_config) and its directives applied (ap_process_config_tree),
// as the server does at start, on any file. A file that is refused names
// the line and the reason; one that is accepted leaves settings within the
// limits the directives check (ports, numbers, log formats, sections with
// one path each), and the end of the pass resolves it without a fault.
//
// Input: the configuration file. The name FUZZ is defined (-D), so
// <IfDefine FUZZ> sections are applied.
#include <apr_general.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "access_log.h"
#include "fuzz_support.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_log.h"
#include "settings.h"

namespace {

struct server_process {
  apr_pool_t* pool = nullptr;
  process_rec process{};
  std::string log;  // host path of the startup log

  server_process() {
    fuzz::require(apr_initialize() == APR_SUCCESS && apr_pool_create(&pool, nullptr) == APR_SUCCESS, "APR starts");
    process.pool = pool;
    process.short_name = "pmxadmind";
    ap_server_argv0 = "pmxadmind";
    ap_server_root = "C:\\";
    ap_server_config_defines = apr_array_make(pool, 1, sizeof(const char*));
    APR_ARRAY_PUSH(ap_server_config_defines, const char*) = "FUZZ";
    log = fuzz::machine() + "/drive_c/startup.log";
    fuzz::require(ap_replace_stderr_log(pool, log.c_str()) == APR_SUCCESS, "the startup log opens");
  }
};

server_process& server() {
  static server_process instance;
  return instance;
}

std::string read_log(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool format_compiles(const std::string& format) {
  std::vector<pmxadm::log_item> items;
  std::string error;
  return pmxadm::compile_log_format(format, items, error);
}

void check_settings(const pmx_settings& settings) {
  std::set<std::pair<std::string, unsigned>> seen;
  for (const auto& address : settings.listens) {
    fuzz::require(address.port >= 1 && address.port <= 65535, "a listening port is 1 to 65535");
    fuzz::require(seen.insert({address.host, address.port}).second, "no address is listened on twice");
  }
  fuzz::require(settings.timeout >= 1 && settings.timeout <= 3600, "Timeout is 1 to 3600");
  fuzz::require(settings.max_clients >= 1 && settings.max_clients <= 20000, "MaxClients is 1 to 20000");
  fuzz::require(settings.max_keep_alive_requests >= 0, "MaxKeepAliveRequests is not negative");
  fuzz::require(settings.limit_request_body >= 0 && settings.limit_request_body <= (1LL << 40),
                "LimitRequestBody is 0 to 1 TiB");
  fuzz::require(settings.log_level >= 0 && settings.log_level <= 7, "LogLevel is a level");
  fuzz::require(!settings.directory_index.empty(), "a folder has index names");
  fuzz::require(settings.error_log.empty() || settings.error_log[0] != '|', "no error log to a program");
  for (const auto& log : settings.access_logs) {
    fuzz::require(log.file.empty() || log.file[0] != '|', "no access log to a program");
    fuzz::require(format_compiles(log.format), "an access log's format compiles");
  }
  for (const auto& [nickname, format] : settings.log_formats)
    fuzz::require(format_compiles(format), "a named log format compiles");
  fuzz::require(format_compiles(settings.default_format), "the unnamed log format compiles");
  for (const auto& rule : settings.directories) fuzz::require(!rule.path.empty(), "a <Directory> has a path");
  for (const auto& rule : settings.locations) fuzz::require(!rule.prefix.empty(), "a <Location> has a prefix");
}

// "Syntax error on line N of FILE:" and a reason, N a line of the file.
void check_refusal(const std::string& log, std::string_view text) {
  const std::string head = "Syntax error on line ";
  const auto at = log.find(head);
  fuzz::require(at != std::string::npos, "a refused file is reported with its line");
  const long line = std::strtol(log.c_str() + at + head.size(), nullptr, 10);
  const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
  fuzz::require(line >= 1 && line <= lines, "the line reported is a line of the file");
  const auto end = log.find('\n', at);
  fuzz::require(end != std::string::npos && end + 1 < log.size() && log[end + 1] != '\n',
                "the reason follows the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  server_process& process = server();
  const std::string_view text = fuzz::text_of(data, size);
  fuzz::write_host_file(fuzz::machine() + "/drive_c/admin.conf", text);
  fuzz::require(::truncate(process.log.c_str(), 0) == 0, "the startup log is emptied");

  // The program sets the root before every pass; the last pass left it in
  // its own pool.
  ap_server_root = "C:\\";
  apr_pool_t* pconf = nullptr;
  fuzz::require(apr_pool_create(&pconf, process.pool) == APR_SUCCESS, "a configuration pool");
  process.process.pconf = pconf;
  ap_directive_t* tree = nullptr;
  server_rec* s = ap_read_config(&process.process, pconf, "admin.conf", &tree);
  fuzz::require(s != nullptr && tree != nullptr, "a readable file reads into a tree");
  if (ap_process_config_tree(s, tree, pconf, pconf) == OK) {
    check_settings(*s->settings);
    ap_fixup_virtual_hosts(pconf, s);
    pmx_default_listeners(pconf, s);
    ap_fini_vhost_config(pconf, s);
    fuzz::require(!s->settings->listens.empty(), "a server listens somewhere");
  } else {
    check_refusal(read_log(process.log), text);
  }
  apr_pool_destroy(pconf);
  return 0;
}
