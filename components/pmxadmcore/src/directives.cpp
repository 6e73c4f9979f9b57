// The directive handlers. Each checks its arguments fully, so that -t finds
// every mistake a start would meet.
#include "directives.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <climits>

#include "access_log.h"
#include "paths.h"
#include "pmxadmcore/ap_config.h"
#include "pmxadmcore/ap_log.h"

namespace pmxadm {
namespace {

using args_t = std::vector<std::string>;

// Accepts digits alone, so a sign, a space or an empty text fails before std::stoll runs. The cap
// of twelve digits keeps every value within long long, so stoll cannot throw for overflow. Leading
// zeros pass: "0080" gives 80. The value is written before the range is tested, so a caller may
// use it only when the result is true.
bool parse_number(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  value = std::stoll(text);
  return value >= low && value <= high;
}

// Parses into a wide local and narrows it only after the range test, so a bad argument leaves the
// target as it was. The cast loses nothing as long as both bounds fit an int; INT_MAX is the
// highest bound passed in here.
std::string number_into(int& target, const std::string& text, long long low, long long high, const char* what) {
  long long value = 0;
  if (!parse_number(text, low, high, value))
    return std::string(what) + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           ", not \"" + text + "\"";
  target = static_cast<int>(value);
  return {};
}

// Both words match in any letter case; any other word leaves the target unchanged and comes back
// as the reason.
std::string on_off(bool& target, const std::string& text, const char* what) {
  if (strcasecmp(text.c_str(), "on") == 0) {
    target = true;
  } else if (strcasecmp(text.c_str(), "off") == 0) {
    target = false;
  } else {
    return std::string(what) + " takes On or Off, not \"" + text + "\"";
  }
  return {};
}

// The position in the array is the level: "emerg" gives 0, "error" 3 and "debug" 7. Reordering the
// names would change the stored levels. A word that matches none gives -1, which log_level() turns
// into its message.
int level_of(const std::string& word) {
  static const char* const names[] = {"emerg", "alert", "crit", "error", "warn", "notice", "info", "debug"};
  for (int level = 0; level < 8; ++level) {
    if (strcasecmp(word.c_str(), names[level]) == 0) return level;
  }
  return -1;
}

// Compiles the format only to learn whether it is valid. The compiled items are dropped, and the
// callers keep the format's text.
std::string check_format(const std::string& format) {
  std::vector<log_item> items;
  std::string error;
  return compile_log_format(format, items, error) ? std::string() : error;
}

// The mapping to a host path serves as the check alone: its result is dropped and the setting
// keeps the path as it was written.
std::string server_root(directive_context& c, const args_t& a) {
  std::string host;
  if (!host_path_of("", a[0], host)) return "ServerRoot \"" + a[0] + "\" names no drive of this machine";
  c.settings.server_root = a[0];
  return {};
}

std::string listen(directive_context& c, const args_t& a) {
  listen_address address;
  if (!parse_listen(a[0], address))
    return "Listen takes a port, address:port or [IPv6 address]:port, not \"" + a[0] + "\"";
  for (const auto& other : c.settings.listens) {
    if (other.host == address.host && other.port == address.port) return "Listen " + a[0] + " is given twice";
  }
  c.settings.listens.push_back(address);
  return {};
}

std::string server_name(directive_context& c, const args_t& a) {
  c.settings.server_name = a[0];
  return {};
}

std::string document_root(directive_context& c, const args_t& a) {
  c.settings.document_root = a[0];
  return {};
}

// Checks every name before storing any, so a bad one leaves the earlier list in force. A good line
// replaces that list and does not add to it. Separators and ".." are refused, which keeps a name
// from leading out of the requested folder.
std::string directory_index(directive_context& c, const args_t& a) {
  for (const auto& name : a) {
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "..")
      return "DirectoryIndex takes file names, not \"" + name + "\"";
  }
  c.settings.directory_index = a;
  return {};
}

std::string error_log(directive_context& c, const args_t& a) {
  if (!a[0].empty() && a[0][0] == '|') return "ErrorLog to a program is not supported";
  c.settings.error_log = a[0];
  return {};
}

// With one argument this sets the unnamed format that later TransferLog lines use; with two it
// defines a nickname for CustomLog. The format is checked first, so a bad one changes neither.
std::string log_format(directive_context& c, const args_t& a) {
  if (auto error = check_format(a[0]); !error.empty()) return error;
  if (a.size() == 1) {
    c.settings.default_format = a[0];
    return {};
  }
  // A nickname defined before gets its new format in place, so each nickname has one entry at
  // most.
  for (auto& [nickname, format] : c.settings.log_formats) {
    if (nickname == a[1]) {
      format = a[0];
      return {};
    }
  }
  c.settings.log_formats.emplace_back(a[1], a[0]);
  return {};
}

// The common end of CustomLog and TransferLog. It checks the format itself because CustomLog may
// pass one written out on its own line, which no LogFormat has checked.
std::string add_access_log(directive_context& c, const std::string& file, const std::string& format) {
  if (!file.empty() && file[0] == '|') return "logging to a program is not supported";
  if (auto error = check_format(format); !error.empty()) return error;
  c.settings.access_logs.push_back({file, format});
  return {};
}

// A '%' marks the second argument as a format written out; without one it is taken as a nickname.
// The nickname is looked up while the line is applied, so its LogFormat has to come earlier. The
// configured nicknames are searched before the predefined ones, which lets a LogFormat override a
// predefined name.
std::string custom_log(directive_context& c, const args_t& a) {
  if (a[1].find('%') != std::string::npos) return add_access_log(c, a[0], a[1]);
  for (auto it = c.settings.log_formats.rbegin(); it != c.settings.log_formats.rend(); ++it) {
    if (it->first == a[1]) return add_access_log(c, a[0], it->second);
  }
  if (const char* known = predefined_log_format(a[1])) return add_access_log(c, a[0], known);
  return "CustomLog names the format \"" + a[1] + "\", which no LogFormat defines";
}

// Uses the unnamed format in force when this line is applied, so a one-argument LogFormat has to
// stand above it.
std::string transfer_log(directive_context& c, const args_t& a) {
  return add_access_log(c, a[0], c.settings.default_format);
}

std::string log_level(directive_context& c, const args_t& a) {
  const int level = level_of(a[0]);
  if (level < 0) return "LogLevel takes emerg, alert, crit, error, warn, notice, info or debug, not \"" + a[0] + "\"";
  c.settings.log_level = level;
  return {};
}

std::string pid_file(directive_context& c, const args_t& a) {
  c.settings.pid_file = a[0];
  return {};
}

std::string timeout(directive_context& c, const args_t& a) {
  return number_into(c.settings.timeout, a[0], 1, 3600, "Timeout");
}

std::string keep_alive(directive_context& c, const args_t& a) {
  return on_off(c.settings.keep_alive, a[0], "KeepAlive");
}

std::string max_keep_alive_requests(directive_context& c, const args_t& a) {
  return number_into(c.settings.max_keep_alive_requests, a[0], 0, INT_MAX, "MaxKeepAliveRequests");
}

std::string max_clients(directive_context& c, const args_t& a) {
  return number_into(c.settings.max_clients, a[0], 1, 20000, "MaxClients");
}

// RequestReadTimeout header=N[-M][,MinRate=R]: N seconds for the head of a
// connection's first request (0: no deadline), one more for every R bytes
// that arrive, at most M.
std::string request_read_timeout(directive_context& c, const args_t& a) {
  // Built up front because each malformed part below returns this same text.
  const std::string usage = "RequestReadTimeout takes header=seconds[-most][,MinRate=bytes], not \"" + a[0] + "\"";
  if (strncasecmp(a[0].c_str(), "header=", 7) != 0) return usage;
  std::string times = a[0].substr(7);
  std::string rate;
  // Splits off the rate first, so that the dash is looked for in the times alone.
  // "header=20-40,MinRate=500" leaves "20-40" in times and "500" in rate; the 9 skips the comma
  // and the eight characters of "MinRate=".
  if (const std::size_t comma = times.find(','); comma != std::string::npos) {
    if (strncasecmp(times.c_str() + comma + 1, "MinRate=", 8) != 0) return usage;
    rate = times.substr(comma + 9);
    times.resize(comma);
  }
  long long seconds = 0;
  long long most = 0;
  long long min_rate = 0;
  const std::size_t dash = times.find('-');
  // Without a dash the position is npos, and substr then yields the whole text.
  if (!parse_number(times.substr(0, dash), 0, 3600, seconds)) return usage;
  // Without "-most" the longest time equals the first one. With it, the lower bound passed to
  // parse_number is seconds, so "40-20" is refused.
  most = seconds;
  if (dash != std::string::npos && (!parse_number(times.substr(dash + 1), seconds, 3600, most))) return usage;
  if (!rate.empty() && !parse_number(rate, 1, 1LL << 30, min_rate)) return usage;
  // Only arriving bytes can lengthen the deadline, so a longer limit without a rate could never
  // take effect.
  if (most > seconds && rate.empty()) return "RequestReadTimeout: a longest time needs a MinRate, in \"" + a[0] + "\"";
  // The three settings are stored together after every check has passed, so a refused line leaves
  // the earlier ones intact.
  c.settings.header_timeout = static_cast<int>(seconds);
  c.settings.header_timeout_max = static_cast<int>(most);
  c.settings.header_min_rate = static_cast<int>(min_rate);
  return {};
}

std::string limit_request_body(directive_context& c, const args_t& a) {
  long long value = 0;
  if (!parse_number(a[0], 0, 1LL << 40, value)) return "LimitRequestBody takes a number of bytes, not \"" + a[0] + "\"";
  c.settings.limit_request_body = value;
  return {};
}

std::string types_config(directive_context& c, const args_t& a) {
  c.settings.types_config = a[0];
  return {};
}

// The word count is tested along with the words, so "all" alone or "local" with a second word
// falls through to the message. That message joins the given words with single spaces.
std::string require(directive_context& c, const args_t& a) {
  access value = access::unset;
  if (a.size() == 2 && strcasecmp(a[0].c_str(), "all") == 0 && strcasecmp(a[1].c_str(), "granted") == 0) {
    value = access::granted;
  } else if (a.size() == 2 && strcasecmp(a[0].c_str(), "all") == 0 && strcasecmp(a[1].c_str(), "denied") == 0) {
    value = access::denied;
  } else if (a.size() == 1 && strcasecmp(a[0].c_str(), "local") == 0) {
    value = access::local;
  } else {
    std::string given;
    for (const auto& word : a) given += (given.empty() ? "" : " ") + word;
    return "Require takes \"all granted\", \"all denied\" or \"local\", not \"" + given + "\"";
  }
  // The table allows this directive only inside a section, and apply_directive() checks that
  // first, so the value has a rule to go to.
  if (c.directory != nullptr) c.directory->require = value;
  if (c.location != nullptr) c.location->require = value;
  return {};
}

// A list without signs replaces the options; "+X"/"-X" change the ones in
// force (a <Directory>'s own, else those outside every section).
std::string options(directive_context& c, const args_t& a) {
  // The starting point for signed words. If the options outside the sections hold Indexes and a
  // folder has none of its own yet, "+FollowSymLinks" there gives that folder both. A second
  // signed line in the same folder builds on the first one's result.
  const options_set current =
      c.directory != nullptr && c.directory->options ? *c.directory->options : c.settings.root_options;
  // The first word decides for the whole line; the loop refuses any later word of the other kind.
  const bool relative = a.front()[0] == '+' || a.front()[0] == '-';
  options_set set = relative ? current : options_set{};
  for (const auto& word : a) {
    const bool signed_word = word[0] == '+' || word[0] == '-';
    if (signed_word != relative) return "Options cannot mix words with and without + or -";
    const std::string name = signed_word ? word.substr(1) : word;
    const bool on = word[0] != '-';
    // None and All are understood only without a sign; "+All" ends in the message below. Words
    // apply from left to right, so "None Indexes" ends with Indexes on.
    if (!relative && strcasecmp(name.c_str(), "None") == 0) {
      set = {};
    } else if (!relative && strcasecmp(name.c_str(), "All") == 0) {
      set = {true, true};
    } else if (strcasecmp(name.c_str(), "Indexes") == 0) {
      set.indexes = on;
    } else if (strcasecmp(name.c_str(), "FollowSymLinks") == 0) {
      set.follow_symlinks = on;
    } else {
      return "Options takes None, All, Indexes and FollowSymLinks, not \"" + word + "\"";
    }
  }
  // The set is stored only after the whole line was accepted, so a wrong last word changes
  // nothing.
  if (c.directory != nullptr) {
    c.directory->options = set;
  } else {
    c.settings.root_options = set;
  }
  return {};
}

// The handlers index their arguments without checking the count, relying on the least and most
// numbers here, which apply_directive() enforces. Lowering custom_log's minimum below 2, for
// instance, would make it read past the end of its arguments. The places are bits and may be
// combined, as for Require and Options.
const std::vector<directive_spec> table = {
    {"ServerRoot", "core", 1, 1, in_server, server_root,
     "Common directory of server-related files (logs, confs, etc.)"},
    {"ServerName", "core", 1, 1, in_server, server_name, "The host name and port of the server"},
    {"DocumentRoot", "core", 1, 1, in_server, document_root, "Root folder of the documents served"},
    {"ErrorLog", "core", 1, 1, in_server, error_log, "The file the server's error messages go to"},
    {"LogLevel", "core", 1, 1, in_server, log_level, "The least important level written to the error log"},
    {"PidFile", "mpm_pmx", 1, 1, in_server, pid_file, "The file that holds the running server's process id"},
    {"Listen", "mpm_pmx", 1, 1, in_server, listen, "An address and port (or a port alone) to accept requests on"},
    {"Timeout", "core", 1, 1, in_server, timeout, "Seconds a connection may stay silent before it is closed"},
    {"KeepAlive", "core", 1, 1, in_server, keep_alive, "Whether a connection may carry several requests"},
    {"MaxKeepAliveRequests", "core", 1, 1, in_server, max_keep_alive_requests,
     "Requests allowed on one connection (0: no limit)"},
    {"MaxClients", "mpm_pmx", 1, 1, in_server, max_clients, "The most connections served at once"},
    {"RequestReadTimeout", "core", 1, 1, in_server, request_read_timeout,
     "Seconds for a connection's first request head: header=seconds[-most][,MinRate=bytes]"},
    {"LimitRequestBody", "core", 1, 1, in_server, limit_request_body, "The largest request body accepted, in bytes"},
    {"DirectoryIndex", "mod_dir", 1, -1, in_server, directory_index, "File names tried for a request of a folder"},
    {"TypesConfig", "mod_mime", 1, 1, in_server, types_config, "The file of media types by file name extension"},
    {"LogFormat", "mod_log_config", 1, 2, in_server, log_format, "An access log format and its nickname"},
    {"CustomLog", "mod_log_config", 2, 2, in_server, custom_log, "An access log file and its format or nickname"},
    {"TransferLog", "mod_log_config", 1, 1, in_server, transfer_log, "An access log file in the last unnamed format"},
    {"Require", "mod_authz", 1, 2, in_directory | in_location, require, "Who may reach the section"},
    {"Options", "core", 1, -1, in_server | in_directory, options, "Indexes, FollowSymLinks, All or None"},
};

}  // namespace

// Fills the address only on success, with the host, the port and the text as written. A port
// alone, "*:80" and ":80" all give an empty host.
bool parse_listen(const std::string& text, listen_address& address) {
  std::string host;
  std::string port = text;
  if (!text.empty() && text[0] == '[') {
    // For "[::1]:80" the closing pair is found at 4, which gives the host "::1" and the port "80".
    // An address in brackets without a port has no "]:" and is refused.
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    // Splits at the last colon, so an IPv6 address without brackets, such as "::1:80", yields the
    // host "::1" and fails the IPv4 check below.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host == "*") host.clear();
    // Replaced by the numeric address because inet_pton takes no names; other host names are
    // therefore refused.
    if (host == "localhost") host = "127.0.0.1";
    in_addr v4{};
    if (!host.empty() && inet_pton(AF_INET, host.c_str(), &v4) != 1) return false;
  }
  long long number = 0;
  if (!parse_number(port, 1, 65535, number)) return false;
  address = {host, static_cast<unsigned>(number), text};
  return true;
}

// The table is constant for the whole run, so the returned pointer stays valid and callers need
// not free it.
const directive_spec* find_directive(const std::string& name) {
  for (const auto& spec : table) {
    if (strcasecmp(spec.name, name.c_str()) == 0) return &spec;
  }
  return nullptr;
}

const std::vector<directive_spec>& all_directives() { return table; }

// Checks the name, then the place, then the number of arguments, and calls the handler only when
// all three are right. The first failure is the one reported, and up to that point the settings
// are untouched.
std::string apply_directive(directive_context& context, const std::string& name, const std::vector<std::string>& args) {
  const directive_spec* spec = find_directive(name);
  if (spec == nullptr) return "Invalid command '" + name + "': no module of this server knows it";
  const unsigned here = context.directory != nullptr  ? in_directory
                        : context.location != nullptr ? in_location
                                                      : in_server;
  // The row's bits must include the present place. Options has 1 | 2 = 3, and in a <Location>,
  // which is 4, 3 & 4 is 0, so it is refused there.
  if ((spec->where & here) == 0) {
    return std::string(spec->name) + " is not allowed " +
           (here == in_server      ? "outside a section"
            : here == in_directory ? "in <Directory>"
                                   : "in <Location>");
  }
  const int count = static_cast<int>(args.size());
  // A negative maximum means no upper limit, so only the minimum is tested then.
  if (count < spec->min_args || (spec->max_args >= 0 && count > spec->max_args)) {
    // LogFormat's bounds 1 and 2 read "1 or 2", which names every allowed count only while a row's
    // two bounds differ by one.
    const std::string wanted = spec->max_args < 0 ? "at least " + std::to_string(spec->min_args)
                               : spec->min_args == spec->max_args
                                   ? std::to_string(spec->min_args)
                                   : std::to_string(spec->min_args) + " or " + std::to_string(spec->max_args);
    return std::string(spec->name) + " takes " + wanted + (wanted == "1" ? " argument" : " arguments") + ", not " +
           std::to_string(count);
  }
  return spec->handler(context, args);
}

}  // namespace pmxadm
