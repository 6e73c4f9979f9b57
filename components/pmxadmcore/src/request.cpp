// Serving one request: GET and HEAD of static files below the document
// root, directory indexes, conditional and range requests, the status page.
#include "request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "byte_range.h"
#include "core_state.h"
#include "directory_listing.h"
#include "file_open.h"
#include "http_date.h"
#include "log_state.h"
#include "site.h"
#include "status_page.h"
#include "url_path.h"

namespace pmxadm {
namespace {

// Per connection: the requests it carried, and whether it has yet to begin
// its first (a graceful restart waits for those).
struct connection_state {
  int served = 0;
  bool fresh = true;
};

connection_state* state_of(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<connection_state*>(info->socket_context) : nullptr;
}

struct request_state {
  request_record record;
  bool answered = false;
  bool close_after = false;
};

const char* reason_of(int status) {
  switch (status) {
    case 301:
      return "Moved Permanently";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Error";
  }
}

const char* explanation_of(int status) {
  switch (status) {
    case 400:
      return "The server could not understand this request.";
    case 403:
      return "You may not reach this address on this server.";
    case 404:
      return "Nothing was found at this address.";
    case 405:
      return "This server only answers GET and HEAD requests.";
    case 413:
      return "The request carries more data than this server takes.";
    case 414:
      return "The address of this request is too long.";
    case 416:
      return "The requested range lies outside the file.";
    default:
      return "";
  }
}

std::string client_address(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "-";
  char text[INET6_ADDRSTRLEN] = "-";
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &v6, text, sizeof text);
    }
  }
  return text;
}

bool is_loopback(const std::string& address) { return address.rfind("127.", 0) == 0 || address == "::1"; }

const char* request_header(const void* context, const char* name) {
  return MHD_lookup_connection_value(static_cast<MHD_Connection*>(const_cast<void*>(context)), MHD_HEADER_KIND, name);
}

// Queues a response with the headers every answer carries.
MHD_Result send(const site& s, MHD_Connection* connection, request_state& r, int status, MHD_Response* response,
                std::uint64_t body_bytes) {
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_SERVER, s.server_version.c_str());
  if (r.close_after) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  r.record.status = status;
  r.record.body_bytes = r.record.method == "HEAD" ? 0 : body_bytes;
  r.record.keep_alive = !r.close_after;
  r.answered = true;
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result send_text(const site& s, MHD_Connection* connection, request_state& r, int status,
                     const std::string& content_type, const std::string& body) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type.c_str());
  return send(s, connection, r, status, response, body.size());
}

MHD_Result send_error(const site& s, MHD_Connection* connection, request_state& r, int status) {
  const std::string title = std::to_string(status) + " " + reason_of(status);
  const std::string body = "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head>\n<body><h1>" +
                           reason_of(status) + "</h1>\n<p>" + explanation_of(status) + "</p></body></html>\n";
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
  if (status == 405) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  if (status >= 400 && status != 404 && status != 403 && status != 416) r.close_after = true;
  return send(s, connection, r, status, response, body.size());
}

MHD_Result send_redirect(const site& s, MHD_Connection* connection, request_state& r, const std::string& location) {
  // The query is the client's, as sent: escaped, it cannot become markup.
  const std::string shown = html_escape(location);
  const std::string body =
      "<!DOCTYPE html>\n<html><body><p>Moved to <a href=\"" + shown + "\">" + shown + "</a>.</p></body></html>\n";
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
  MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, location.c_str());
  return send(s, connection, r, 301, response, body.size());
}

// A regular file (fd owned from here on): 200, 206, 304 or 416.
MHD_Result send_file(const site& s, MHD_Connection* connection, request_state& r, int fd, const struct stat& info,
                     const std::string& name) {
  const std::string modified = format_http_date(info.st_mtime);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const char* since = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_MODIFIED_SINCE);
  if (since != nullptr) {
    if (const auto time = parse_http_date(since); time && info.st_mtime <= *time) {
      ::close(fd);
      MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
      if (response == nullptr) return MHD_NO;
      MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED, modified.c_str());
      return send(s, connection, r, 304, response, 0);
    }
  }
  const byte_range range =
      parse_byte_range(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE), size);
  if (range.kind == byte_range::unsatisfiable) {
    ::close(fd);
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, ("bytes */" + std::to_string(size)).c_str());
    return send(s, connection, r, 416, response, 0);
  }
  const std::uint64_t first = range.kind == byte_range::part ? range.first : 0;
  const std::uint64_t length = range.kind == byte_range::part ? range.length : size;
  MHD_Response* response = MHD_create_response_from_fd_at_offset64(length, fd, first);
  if (response == nullptr) {
    ::close(fd);
    return MHD_NO;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, s.types.type_of(name).c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED, modified.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
  if (range.kind == byte_range::part) {
    const std::string content_range =
        "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + std::to_string(size);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, content_range.c_str());
    return send(s, connection, r, 206, response, length);
  }
  return send(s, connection, r, 200, response, length);
}

// A folder: its index file, a listing (Options Indexes) or 403.
MHD_Result send_folder(const site& s, MHD_Connection* connection, request_state& r, int fd,
                       const effective_rules& rules, const std::string& url_path) {
  for (const auto& index : s.directory_index) {
    int file = -1;
    struct stat info {};
    if (open_in(fd, index, rules.options.follow_symlinks, file, info) == 0) {
      if (S_ISREG(info.st_mode)) {
        ::close(fd);
        return send_file(s, connection, r, file, info, index);
      }
      ::close(file);
    }
  }
  if (!rules.options.indexes) {
    ::close(fd);
    return send_error(s, connection, r, 403);
  }
  std::string body;
  const bool listed = list_directory(fd, url_path, body);  // closes fd
  if (!listed) return send_error(s, connection, r, 403);
  return send_text(s, connection, r, 200, "text/html; charset=utf-8", body);
}

MHD_Result serve(const site& s, MHD_Connection* connection, request_state& r) {
  const std::string& path = r.record.path;
  if (path.size() > s.max_request_line) return send_error(s, connection, r, 414);
  if (path == "/server-status") {
    effective_rules rules;
    rules.require = access::local;
    for (const auto& rule : s.locations) {
      if (rule.require != access::unset && prefix_covers(rule.prefix, path)) rules.require = rule.require;
    }
    const bool allowed =
        rules.require == access::granted || (rules.require == access::local && is_loopback(r.record.remote_host));
    if (!allowed) return send_error(s, connection, r, 403);
    const bool automatic = r.record.query == "auto" || r.record.query.rfind("auto&", 0) == 0;
    return send_text(s, connection, r, 200, automatic ? "text/plain; charset=utf-8" : "text/html; charset=utf-8",
                     automatic ? status_text(s) : status_html(s));
  }
  const request_path parsed = parse_request_path(path);
  if (parsed.status != 0) return send_error(s, connection, r, parsed.status);
  std::string host_path = s.document_root;
  for (const auto& segment : parsed.segments) host_path += "/" + segment;
  const effective_rules rules = rules_for(s, host_path, path, access::granted);
  if (rules.require == access::denied || (rules.require == access::local && !is_loopback(r.record.remote_host)))
    return send_error(s, connection, r, 403);
  int fd = -1;
  struct stat info {};
  if (const int status = open_beneath(s.document_root_fd, parsed.segments, rules.options.follow_symlinks, fd, info);
      status != 0)
    return send_error(s, connection, r, status);
  if (S_ISDIR(info.st_mode)) {
    if (!parsed.trailing_slash && !parsed.segments.empty()) {
      ::close(fd);
      std::string location;
      for (const auto& segment : parsed.segments) location += "/" + encode_path_segment(segment);
      location += "/";
      if (!r.record.query.empty()) location += "?" + r.record.query;
      return send_redirect(s, connection, r, location);
    }
    return send_folder(s, connection, r, fd, rules, path);
  }
  if (parsed.trailing_slash) {  // "file/" names no folder
    ::close(fd);
    return send_error(s, connection, r, 404);
  }
  return send_file(s, connection, r, fd, info, parsed.segments.empty() ? std::string() : parsed.segments.back());
}

// Whether the request announces a body.
bool has_body(MHD_Connection* connection, long long& length) {
  length = 0;
  if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr) {
    length = -1;
    return true;
  }
  const char* text = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (text == nullptr) return false;
  length = std::strtoll(text, nullptr, 10);
  return length != 0;
}

}  // namespace

void* request_begins(void* cls, const char* uri, MHD_Connection* connection) {
  const site& s = *static_cast<const site*>(cls);
  if (connection_state* c = state_of(connection); c != nullptr && c->fresh) {
    c->fresh = false;
    --s.connections.fresh;
  }
  auto* r = new (std::nothrow) request_state;
  if (r == nullptr) return nullptr;
  try {
    const char* question = std::strchr(uri, '?');
    r->record.path.assign(uri, question != nullptr ? static_cast<std::size_t>(question - uri) : std::strlen(uri));
    if (question != nullptr) r->record.query = question + 1;
  } catch (const std::bad_alloc&) {
    delete r;
    return nullptr;
  }
  r->record.start_microseconds = now_microseconds();
  ++core().in_flight;
  ++s.connections.in_flight;
  return r;
}

MHD_Result handle_request(void* cls, MHD_Connection* connection, const char* /*url*/, const char* method,
                          const char* version, const char* /*upload_data*/, std::size_t* upload_data_size,
                          void** request_context) {
  const site& s = *static_cast<const site*>(cls);
  auto* r = static_cast<request_state*>(*request_context);
  if (r == nullptr) return MHD_NO;  // no memory when the request began
  try {
    if (r->record.method.empty()) {
      r->record.method = method;
      r->record.protocol = version;
      r->record.remote_host = client_address(connection);
      r->record.server_name = s.server_name;
      r->record.header = request_header;
      r->record.header_context = connection;
      if (connection_state* c = state_of(connection)) {
        ++c->served;
        if (s.max_keep_alive_requests > 0 && c->served >= s.max_keep_alive_requests) r->close_after = true;
      }
      if (!s.keep_alive || s.connections.ending) r->close_after = true;
      if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
        return send_error(s, connection, *r, 405);
      long long length = 0;
      if (has_body(connection, length) && length > s.limit_request_body) return send_error(s, connection, *r, 413);
      // The answer waits for the whole request: one queued earlier makes the
      // library drop the connection after it.
      return MHD_YES;
    }
    if (*upload_data_size != 0) {
      r->record.bytes_in += *upload_data_size;
      *upload_data_size = 0;
      return static_cast<long long>(r->record.bytes_in) > s.limit_request_body ? MHD_NO : MHD_YES;
    }
    if (r->answered) return MHD_YES;
    return serve(s, connection, *r);
  } catch (const std::bad_alloc&) {
    return MHD_NO;
  }
}

void request_ends(void* cls, MHD_Connection* /*connection*/, void** request_context, MHD_RequestTerminationCode code) {
  auto* r = static_cast<request_state*>(*request_context);
  if (r == nullptr) return;
  *request_context = nullptr;
  const site& s = *static_cast<const site*>(cls);
  core_state& state = core();
  --state.in_flight;
  --s.connections.in_flight;
  if (r->answered) {
    ++state.requests;
    state.body_bytes += r->record.body_bytes;
    r->record.aborted = code != MHD_REQUEST_TERMINATED_COMPLETED_OK;
    r->record.duration_microseconds = now_microseconds() - r->record.start_microseconds;
    try {
      for (const auto& log : s.access_logs) {
        std::string line;
        render_log_line(log.items, r->record, line);
        write_line(log.fd, line);
      }
    } catch (const std::bad_alloc&) {
      // The line is lost; the server goes on.
    }
  }
  delete r;
}

void connection_changes(void* cls, MHD_Connection* /*connection*/, void** socket_context,
                        MHD_ConnectionNotificationCode code) {
  connection_counts& counts = static_cast<const site*>(cls)->connections;
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    --counts.pending;
    *socket_context = new (std::nothrow) connection_state;
    if (*socket_context != nullptr) ++counts.fresh;
  } else {
    --core().open_connections;
    --counts.open;
    auto* c = static_cast<connection_state*>(*socket_context);
    if (c != nullptr && c->fresh) --counts.fresh;
    delete c;
    *socket_context = nullptr;
  }
}

std::size_t leave_escaped(void* /*cls*/, MHD_Connection* /*connection*/, char* text) { return std::strlen(text); }

}  // namespace pmxadm
