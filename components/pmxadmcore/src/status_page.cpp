/*
 * Collects one list of names and values from the site and the core's counters, then renders it as
 * plain lines or as an HTML definition list, so both forms show the same fields in the same order.
 * The counters are read one after another while requests may be running, so the figures need not
 * belong to exactly the same moment.
 */
#include "status_page.h"

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "core_state.h"
#include "directory_listing.h"
#include "http_date.h"

namespace pmxadm {
namespace {

using row = std::pair<std::string, std::string>;

std::vector<row> rows(const site& s) {
  const core_state& state = core();
  const std::int64_t now = now_microseconds();
  // Whole seconds, rounded down: 2999999 microseconds give 2. This counts from the start held in
  // started_microseconds, while RestartTime below is that of the current generation.
  const std::int64_t uptime = (now - state.started_microseconds) / 1000000;
  return {
      {"ServerVersion", s.server_version},
      {"ServerName", s.server_name},
      {"ProcessId", std::to_string(::getpid())},
      {"Generation", std::to_string(state.generation)},
      {"CurrentTime", format_http_date(static_cast<std::time_t>(now / 1000000))},
      {"RestartTime", format_http_date(static_cast<std::time_t>(state.generation_started_microseconds / 1000000))},
      {"Uptime", std::to_string(uptime)},
      {"Total Accesses", std::to_string(state.requests.load())},
      {"Total kBytes", std::to_string(state.body_bytes.load() / 1024)},
      {"Requests In Progress", std::to_string(state.in_flight.load())},
  };
}

}  // namespace

std::string status_text(const site& s) {
  std::string text;
  for (const auto& [name, value] : rows(s)) text += name + ": " + value + "\n";
  return text;
}

std::string status_html(const site& s) {
  std::string html = "<!DOCTYPE html>\n<html><head><title>Server Status</title></head>\n<body><h1>Server Status for " +
                     html_escape(s.server_name) + "</h1>\n<dl>\n";
  // The values include configured text such as the server name, so they are escaped before they
  // enter the markup.
  for (const auto& [name, value] : rows(s))
    html += "<dt>" + html_escape(name) + "</dt><dd>" + html_escape(value) + "</dd>\n";
  html += "</dl></body></html>\n";
  return html;
}

}  // namespace pmxadm
