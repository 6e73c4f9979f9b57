// Serving one request: GET and HEAD of static files below the document
// root, directory indexes, conditional and range requests, the status page;
// and the access log line of every answer, the HTTP library's own refusals
// included.
#include "request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "byte_range.h"
#include "conditional.h"
#include "core_state.h"
#include "directory_listing.h"
#include "file_open.h"
#include "http_date.h"
#include "log_state.h"
#include "request_head.h"
#include "site.h"
#include "socket_progress.h"
#include "status_page.h"
#include "url_path.h"
#include "winenv/descriptor.h"

namespace pmxadm {
namespace {

// How far a chunked request body may run past LimitRequestBody and still be
// read to its end for a 413.
constexpr long long chunked_overrun = 1 << 20;

// Per connection: the requests it carried, and whether it has yet to begin
// its first (a graceful restart waits for those).
struct connection_state {
  int served = 0;
  bool fresh = true;
  std::uint64_t written = 0;  // bytes of the answers completed on it
  watched_head head;          // until its first request's head is whole
  std::string address;        // the client's, as logged; made at its first request
};

// The first request's head is whole (or the connection closes before):
// from now on the connection counts against MaxClients.
void head_complete(const site& s, connection_state& c) {
  if (!c.head.reading.exchange(false)) return;
  --core().heading_connections;
  --s.connections.heading;
}

connection_state* state_of(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<connection_state*>(info->socket_context) : nullptr;
}

struct request_state {
  request_record record;
  bool answered = false;
  bool close_after = false;
  std::uint64_t head_bytes = 0;        // of the answer, as far as known here
  std::uint64_t delivered_before = 0;  // bytes of the answers before it on the connection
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
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 501:
      return "Not Implemented";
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
    case 412:
      return "The file has changed since the date the request names.";
    case 413:
      return "The request carries more data than this server takes.";
    case 414:
      return "The address of this request is too long.";
    case 416:
      return "The requested range lies outside the file.";
    case 501:
      return "The request body is sent in a transfer coding this server does not decode.";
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

int socket_of(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info != nullptr ? info->connect_fd : -1;
}

MHD_Result count_header(void* cls, MHD_ValueKind /*kind*/, const char* name, const char* value) {
  *static_cast<std::uint64_t*>(cls) += std::strlen(name) + 2 + std::strlen(value) + 2;
  return MHD_YES;
}

// The size of the answer's head: the status line, the headers set here and
// the Date and Content-Length lines the library adds.
std::uint64_t head_size(MHD_Response* response, int status, std::uint64_t body_bytes) {
  std::uint64_t size = std::strlen("HTTP/1.1 200 \r\n") + std::strlen(MHD_get_reason_phrase_for(status)) +
                       std::strlen("Date: Thu, 01 Jan 1970 00:00:00 GMT\r\n") + std::strlen("Content-Length: \r\n") +
                       std::to_string(body_bytes).size() + 2;
  MHD_get_response_headers(response, count_header, &size);
  return size;
}

// Queues a response with the headers every answer carries.
MHD_Result send(const site& s, MHD_Connection* connection, request_state& r, int status, MHD_Response* response,
                std::uint64_t body_bytes) {
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_SERVER, s.server_version.c_str());
  if (r.close_after) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  r.head_bytes = head_size(response, status, body_bytes);
  if (const connection_state* c = state_of(connection)) r.delivered_before = c->written;
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  if (queued == MHD_YES) {
    r.record.status = status;
    r.record.body_bytes = r.record.method == "HEAD" ? 0 : body_bytes;
    r.record.keep_alive = !r.close_after;
    r.answered = true;
  }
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
  if (status >= 400 && status != 404 && status != 403 && status != 412 && status != 416) r.close_after = true;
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

conditions conditions_of(MHD_Connection* connection) {
  const auto field = [connection](const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  };
  return {field(MHD_HTTP_HEADER_IF_MATCH), field(MHD_HTTP_HEADER_IF_UNMODIFIED_SINCE),
          field(MHD_HTTP_HEADER_IF_NONE_MATCH), field(MHD_HTTP_HEADER_IF_MODIFIED_SINCE),
          field(MHD_HTTP_HEADER_IF_RANGE)};
}

// A 304 carries no body; the library sends none for it but states the
// length of the response it is given, which is therefore one of the whole
// file's size (as a 200 would state), whose content is never asked for.
ssize_t no_content(void* /*cls*/, std::uint64_t /*position*/, char* /*buffer*/, std::size_t /*size*/) {
  return MHD_CONTENT_READER_END_WITH_ERROR;
}

MHD_Result send_not_modified(const site& s, MHD_Connection* connection, request_state& r, const std::string& modified,
                             std::uint64_t size) {
  MHD_Response* response = MHD_create_response_from_callback(size, 4096, no_content, nullptr, nullptr);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED, modified.c_str());
  return send(s, connection, r, 304, response, 0);
}

// Up to this size a file is read into the answer, which then leaves in one
// send with its head; a larger one is sent from the file (sendfile), which
// spares copying it through this process.
constexpr std::uint64_t small_file_bytes = 16 * 1024;

// The bytes [first, first + length) of a small file as an answer; null for
// a larger file, or when it cannot be read whole (it then goes from the
// descriptor, as a large one).
MHD_Response* small_file_response(int fd, std::uint64_t first, std::uint64_t length) {
  if (length > small_file_bytes) return nullptr;
  char buffer[small_file_bytes];
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(first + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    done += static_cast<std::size_t>(n);
  }
  return MHD_create_response_from_buffer(length, buffer, MHD_RESPMEM_MUST_COPY);
}

// A regular file: 200, 206, 304, 412 or 416.
MHD_Result send_file(const site& s, MHD_Connection* connection, request_state& r, winenv::Descriptor fd,
                     const struct stat& info, const std::string& name) {
  const std::string modified = format_http_date(info.st_mtime);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const conditions given = conditions_of(connection);
  switch (evaluate(given, info.st_mtime, std::time(nullptr))) {
    case precondition::not_modified:
      fd.reset();
      return send_not_modified(s, connection, r, modified, size);
    case precondition::failed:
      fd.reset();
      return send_error(s, connection, r, 412);
    case precondition::proceed:
      break;
  }
  const char* range_field = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE);
  const byte_range range = parse_byte_range(range_applies(given, info.st_mtime) ? range_field : nullptr, size);
  if (range.kind == byte_range::unsatisfiable) {
    fd.reset();
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, ("bytes */" + std::to_string(size)).c_str());
    return send(s, connection, r, 416, response, 0);
  }
  const std::uint64_t first = range.kind == byte_range::part ? range.first : 0;
  const std::uint64_t length = range.kind == byte_range::part ? range.length : size;
  MHD_Response* response = small_file_response(fd.get(), first, length);
  if (response != nullptr) {
    fd.reset();
  } else {
    // libmicrohttpd closes the descriptor with the response made of it; one
    // it could not make leaves the descriptor with us.
    const int handed = fd.release();
    response = MHD_create_response_from_fd_at_offset64(length, handed, first);
    if (response == nullptr) fd.reset(handed);
  }
  if (response == nullptr) return MHD_NO;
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
MHD_Result send_folder(const site& s, MHD_Connection* connection, request_state& r, winenv::Descriptor fd,
                       const effective_rules& rules, const std::string& url_path) {
  for (const auto& index : s.directory_index) {
    winenv::Descriptor file;
    struct stat info {};
    if (open_in(fd.get(), index, rules.options.follow_symlinks, file, info) == 0 && S_ISREG(info.st_mode)) {
      fd.reset();
      return send_file(s, connection, r, std::move(file), info, index);
    }
  }
  if (!rules.options.indexes) {
    fd.reset();
    return send_error(s, connection, r, 403);
  }
  std::string body;
  const bool listed = list_directory(std::move(fd), url_path, body);
  if (!listed) return send_error(s, connection, r, 403);
  return send_text(s, connection, r, 200, "text/html; charset=utf-8", body);
}

bool allowed(access require, const request_state& r) {
  return require == access::granted || (require == access::local && is_loopback(r.record.remote_host));
}

MHD_Result serve_status(const site& s, MHD_Connection* connection, request_state& r, const std::string& url_path) {
  access require = access::local;
  for (const auto& rule : s.locations) {
    if (rule.require != access::unset && prefix_covers(rule.prefix, url_path)) require = rule.require;
  }
  if (!allowed(require, r)) return send_error(s, connection, r, 403);
  const bool automatic = r.record.query == "auto" || r.record.query.rfind("auto&", 0) == 0;
  return send_text(s, connection, r, 200, automatic ? "text/plain; charset=utf-8" : "text/html; charset=utf-8",
                   automatic ? status_text(s) : status_html(s));
}

// Every rule is matched against the one decoded, normalised path that also
// finds the file, so no spelling of a path reaches what another is refused.
MHD_Result serve(const site& s, MHD_Connection* connection, request_state& r) {
  const std::string& path = r.record.path;
  if (path.size() > s.max_request_line) return send_error(s, connection, r, 414);
  const request_path parsed = parse_request_path(path);
  if (parsed.status != 0) return send_error(s, connection, r, parsed.status);
  const std::string url_path = normalised_path(parsed);
  if (url_path == "/server-status") return serve_status(s, connection, r, url_path);
  std::string host_path = s.document_root;
  for (const auto& segment : parsed.segments) host_path += "/" + segment;
  const effective_rules rules = rules_for(s, host_path, url_path, access::granted);
  if (!allowed(rules.require, r)) return send_error(s, connection, r, 403);
  winenv::Descriptor fd;
  struct stat info {};
  if (const int status =
          open_beneath(s.document_root_fd.get(), parsed.segments, rules.options.follow_symlinks, fd, info);
      status != 0)
    return send_error(s, connection, r, status);
  if (S_ISDIR(info.st_mode)) {
    if (!parsed.trailing_slash && !parsed.segments.empty()) {
      fd.reset();
      std::string location;
      for (const auto& segment : parsed.segments) location += "/" + encode_path_segment(segment);
      location += "/";
      if (!r.record.query.empty()) location += "?" + r.record.query;
      return send_redirect(s, connection, r, location);
    }
    return send_folder(s, connection, r, std::move(fd), rules, path);
  }
  if (parsed.trailing_slash) {  // "file/" names no folder
    fd.reset();
    return send_error(s, connection, r, 404);
  }
  return send_file(s, connection, r, std::move(fd), info,
                   parsed.segments.empty() ? std::string() : parsed.segments.back());
}

MHD_Result add_field(void* cls, MHD_ValueKind /*kind*/, const char* name, const char* value) {
  static_cast<request_head*>(cls)->add(name, value != nullptr ? value : "");
  return MHD_YES;
}

// The first call, with the whole head: a request whose framing is not
// plain, another method or a body too large is answered at once, and the
// connection closed after the answer.
MHD_Result check_head(const site& s, MHD_Connection* connection, request_state& r, const char* method) {
  request_head head;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, add_field, &head);
  const bool http11 = r.record.protocol != MHD_HTTP_VERSION_1_0 && r.record.protocol != "HTTP/0.9";
  if (const int status = head.verdict(http11); status != 0) {
    r.close_after = true;
    return send_error(s, connection, r, status);
  }
  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) return send_error(s, connection, r, 405);
  if (head.has_body() && head.body_length() > s.limit_request_body) return send_error(s, connection, r, 413);
  // The answer waits for the whole request: one queued earlier makes the
  // library drop the connection after it.
  return MHD_YES;
}

// Of an answer cut short: the body bytes the client acknowledged. The
// answers before it on the connection were written whole (the library
// completes one before it takes the next request); the heads are counted
// as this server builds them, so a head the library lengthens (a
// keep-alive line for an HTTP/1.0 client) counts a few bytes more.
std::uint64_t bytes_delivered(MHD_Connection* connection, const request_state& r) {
  const std::uint64_t acknowledged = acknowledged_bytes(socket_of(connection));
  if (acknowledged <= r.delivered_before + r.head_bytes) return 0;
  return std::min(acknowledged - r.delivered_before - r.head_bytes, r.record.body_bytes);
}

// The status the HTTP library queued itself for a request it refused
// (a line or header it cannot parse or hold, a version it does not speak).
unsigned library_status(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
  return info != nullptr ? info->http_status : 0;
}

// Counts an answer and writes its access log lines.
void log_answer(const site& s, request_record& record) {
  core_state& state = core();
  ++state.requests;
  state.body_bytes += record.body_bytes;
  record.duration_microseconds = now_microseconds() - record.start_microseconds;
  try {
    for (const auto& log : s.access_logs) {
      std::string line;
      render_log_line(log.items, record, line);
      write_line(log.fd.get(), line);
    }
  } catch (const std::bad_alloc&) {
    // The line is lost; the server goes on.
  }
}

// A refusal of the library's: what is known of the request (its method and
// version are not), and the connection closed after it.
void log_library_answer(const site& s, MHD_Connection* connection, request_record& record, unsigned status) {
  try {
    record.remote_host = client_address(connection);
    record.server_name = s.server_name;
  } catch (const std::bad_alloc&) {
    return;
  }
  record.status = static_cast<int>(status);
  record.keep_alive = false;
  record.header = request_header;
  record.header_context = connection;
  log_answer(s, record);
}

// The statuses of refusals the library announced on this thread and nobody
// has logged yet, oldest first. The library refuses some requests (a request
// line too long, a version it does not speak) before any callback names
// them; it says so in a message while it serves that connection, and the
// connection closes after the answer, on the same thread, in the same turn
// of its loop. Another connection closing in that turn may take the line
// (with its own client address); none is lost.
constexpr std::size_t max_unlogged_refusals = 64;
thread_local std::deque<unsigned> unlogged_refusals;

void log_refusal_at_close(const site* s, MHD_Connection* connection) {
  if (unlogged_refusals.empty() || s == nullptr) return;
  const unsigned status = unlogged_refusals.front();
  unlogged_refusals.pop_front();
  request_record record;
  record.start_microseconds = now_microseconds();
  log_library_answer(*s, connection, record, status);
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
    const target_parts target = split_target(uri);
    const std::size_t question = target.rest.find('?');
    r->record.path.assign(target.rest.substr(0, question));
    if (question != std::string_view::npos) r->record.query.assign(target.rest.substr(question + 1));
    if (!target.absolute_prefix.empty()) {
      r->record.target_prefix.assign(target.absolute_prefix);
      if (r->record.path.empty()) r->record.path = "/";
    }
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
      if (connection_state* c = state_of(connection)) {
        if (c->address.empty()) c->address = client_address(connection);
        r->record.remote_host = c->address;
      } else {
        r->record.remote_host = client_address(connection);
      }
      r->record.server_name = s.server_name;
      r->record.header = request_header;
      r->record.header_context = connection;
      if (connection_state* c = state_of(connection)) {
        head_complete(s, *c);
        ++c->served;
        if (s.max_keep_alive_requests > 0 && c->served >= s.max_keep_alive_requests) r->close_after = true;
      }
      if (!s.keep_alive || s.connections.ending) r->close_after = true;
      return check_head(s, connection, *r, method);
    }
    if (*upload_data_size != 0) {
      r->record.bytes_in += *upload_data_size;
      *upload_data_size = 0;
      // A chunked body announces no length, and the library takes no answer
      // while a body comes in: one past the limit is read to its end and
      // refused then, unless it runs on well beyond (the connection is then
      // dropped).
      return static_cast<long long>(r->record.bytes_in) - s.limit_request_body > chunked_overrun ? MHD_NO : MHD_YES;
    }
    if (r->answered) return MHD_YES;
    if (static_cast<long long>(r->record.bytes_in) > s.limit_request_body) {
      r->close_after = true;
      return send_error(s, connection, *r, 413);
    }
    return serve(s, connection, *r);
  } catch (const std::bad_alloc&) {
    return MHD_NO;
  }
}

void request_ends(void* cls, MHD_Connection* connection, void** request_context, MHD_RequestTerminationCode code) {
  auto* r = static_cast<request_state*>(*request_context);
  if (r == nullptr) return;
  *request_context = nullptr;
  const site& s = *static_cast<const site*>(cls);
  --core().in_flight;
  --s.connections.in_flight;
  if (r->answered) {
    r->record.aborted = code != MHD_REQUEST_TERMINATED_COMPLETED_OK;
    if (r->record.aborted) {
      r->record.body_bytes = bytes_delivered(connection, *r);
    } else if (connection_state* c = state_of(connection)) {
      c->written += r->head_bytes + r->record.body_bytes;
    }
    log_answer(s, r->record);
  } else if (const unsigned status = library_status(connection); status != 0) {
    // Announced too; logged here with what is known of the request.
    const auto announced = std::find(unlogged_refusals.begin(), unlogged_refusals.end(), status);
    if (announced != unlogged_refusals.end()) unlogged_refusals.erase(announced);
    log_library_answer(s, connection, r->record, status);
  }
  delete r;
}

void connection_changes(void* cls, MHD_Connection* connection, void** socket_context,
                        MHD_ConnectionNotificationCode code) {
  connection_counts& counts = static_cast<const site*>(cls)->connections;
  const site& s = *static_cast<const site*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    --counts.pending;
    auto* c = new (std::nothrow) connection_state;
    *socket_context = c;
    if (c == nullptr) {
      --core().heading_connections;  // nothing to watch it by: it counts at once
      --counts.heading;
      return;
    }
    ++counts.fresh;
    c->head.fd = socket_of(connection);
    c->head.peer_length = sizeof c->head.peer;
    if (::getpeername(c->head.fd, reinterpret_cast<sockaddr*>(&c->head.peer), &c->head.peer_length) != 0)
      c->head.peer_length = 0;
    c->head.since_microseconds = head_watch::now_microseconds();
    s.heads.add(&c->head);
  } else {
    auto* c = static_cast<connection_state*>(*socket_context);
    if (c != nullptr) {
      s.heads.remove(&c->head);
      head_complete(s, *c);
    }
    --core().open_connections;
    --counts.open;
    log_refusal_at_close(&s, connection);
    if (c != nullptr && c->fresh) --counts.fresh;
    delete c;
    *socket_context = nullptr;
  }
}

void note_library_message(const char* text) {
  static const char marker[] = "HTTP response code is ";
  const char* at = std::strstr(text, marker);
  if (at == nullptr) return;
  const unsigned long status = std::strtoul(at + sizeof marker - 1, nullptr, 10);
  if (status < 400 || status > 599 || unlogged_refusals.size() >= max_unlogged_refusals) return;
  try {
    unlogged_refusals.push_back(static_cast<unsigned>(status));
  } catch (const std::bad_alloc&) {
    // The line is lost; the server goes on.
  }
}

std::size_t leave_escaped(void* /*cls*/, MHD_Connection* /*connection*/, char* text) { return std::strlen(text); }

}  // namespace pmxadm
