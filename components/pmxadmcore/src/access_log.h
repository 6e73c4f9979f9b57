// Access log formats: a format text is compiled once into items and each
// request's line is rendered from them. Known without a LogFormat line:
// "common" and "combined".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pmxadm {

enum class log_field {
  literal,
  remote_host,      // %h %a
  remote_logname,   // %l
  remote_user,      // %u
  time,             // %t
  request_line,     // %r
  status,           // %s %>s
  bytes_clf,        // %b ("-" for none)
  bytes,            // %B
  header_in,        // %{Name}i
  seconds,          // %T
  microseconds,     // %D
  url_path,         // %U
  query,            // %q
  method,           // %m
  protocol,         // %H
  server_name,      // %v %V
  local_port,       // %p
  process_id,       // %P
  thread_id,        // %{pmx_thread_id}P %{tid}P
  bytes_received,   // %I
  bytes_sent,       // %O
  connection_state  // %X
};

struct log_item {
  log_field field = log_field::literal;
  std::string text;  // the literal, or the header name
};

// False with a reason for an unknown or malformed % item.
bool compile_log_format(const std::string& format, std::vector<log_item>& items, std::string& error);

// The format text of a predefined nickname, or null.
const char* predefined_log_format(const std::string& nickname);

// What one request leaves for its log line.
struct request_record {
  std::string remote_host;
  std::string method;         // empty when the HTTP library refused the request line
  std::string target_prefix;  // "http://host" of a target in absolute form
  std::string path;           // as requested (still encoded)
  std::string query;          // without '?', empty when none
  std::string protocol;
  int status = 0;
  std::uint64_t body_bytes = 0;         // response body sent
  std::uint64_t bytes_in = 0;           // request body received
  std::int64_t start_microseconds = 0;  // wall clock
  std::int64_t duration_microseconds = 0;
  bool keep_alive = true;
  bool aborted = false;
  std::string server_name;
  unsigned local_port = 0;
  // Request headers, looked up by name (case-insensitive); null when absent.
  const char* (*header)(const void* context, const char* name) = nullptr;
  const void* header_context = nullptr;
};

// Appends the rendered line (with its line feed) to `out`.
void render_log_line(const std::vector<log_item>& items, const request_record& record, std::string& out);

}  // namespace pmxadm
