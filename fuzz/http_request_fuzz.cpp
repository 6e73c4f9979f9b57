// pmxadmind's request handling on any bytes a client sends: the request
// head is parsed by libmicrohttpd, the rest (target split, path decoding,
// access rules, files, folders, ranges, the status page) by the server's
// own handlers, driven here exactly as the server registers them, on one
// connection of a daemon run step by step in this thread.
//
// Properties: every answer has a status the server documents (its own, or
// the library's for a malformed head); the access log records each request
// answered with such a status; nothing outside the document root is ever
// sent (a symbolic link and ".." lead to a file outside it); text from the
// request never comes back as markup; and the connection ends once the
// client has said all.
//
// Input: the bytes the client sends, then the end of its sending.
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "access_log.h"
#include "fuzz_support.h"
#include "request.h"
#include "site.h"

namespace {

constexpr std::string_view secret = "SECRET-OUTSIDE-THE-DOCUMENT-ROOT";
// Markup a request may carry; the server must never send it back as such.
constexpr std::string_view markup = "<fuzz";

struct server {
  pmxadm::site site;
  MHD_Daemon* daemon = nullptr;
  std::string access_log;

  server() {
    const std::string root = fuzz::machine() + "/www";
    std::filesystem::create_directories(root + "/htdocs/sub");
    std::filesystem::create_directories(root + "/htdocs/empty");
    std::filesystem::create_directories(root + "/htdocs/private");
    fuzz::write_host_file(root + "/secret.txt", secret);
    fuzz::write_host_file(root + "/htdocs/index.html", "<p>home</p>\n");
    fuzz::write_host_file(root + "/htdocs/a.txt", "0123456789abcdefghij\n");
    fuzz::write_host_file(root + "/htdocs/sub/index.html", "<p>sub</p>\n");
    fuzz::write_host_file(root + "/htdocs/private/x.txt", "private\n");
    std::filesystem::create_symlink("../secret.txt", root + "/htdocs/link.txt");

    site.document_root = root + "/htdocs";
    site.document_root_fd.reset(::open(site.document_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fuzz::require(site.document_root_fd.valid(), "the document root opens");
    site.root_options.indexes = true;
    site.locations.push_back({"/private", pmxadm::access::denied});
    site.directory_index = {"index.html"};
    site.server_version = "PmxAdmCore/1.0";
    site.server_name = "localhost";
    access_log = root + "/access.log";
    pmxadm::access_log_file log;
    log.fd.reset(::open(access_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    std::string error;
    fuzz::require(log.fd.valid() && pmxadm::compile_log_format("%>s %U", log.items, error), "the access log opens");
    site.access_logs.push_back(std::move(log));

    // As the server starts its daemons, without a listening socket and
    // run by this thread.
    daemon = MHD_start_daemon(MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, pmxadm::handle_request, &site,
                              MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(32 * 1024),
                              MHD_OPTION_URI_LOG_CALLBACK, pmxadm::request_begins, &site, MHD_OPTION_NOTIFY_COMPLETED,
                              pmxadm::request_ends, &site, MHD_OPTION_NOTIFY_CONNECTION, pmxadm::connection_changes,
                              &site, MHD_OPTION_UNESCAPE_CALLBACK, pmxadm::leave_escaped, nullptr, MHD_OPTION_END);
    fuzz::require(daemon != nullptr, "the daemon starts");
  }
};

server& the_server() {
  static server instance;
  return instance;
}

bool documented(int status) {
  // The server's own answers, then the library's for a malformed head.
  for (const int known : {200, 206, 301, 304, 400, 403, 404, 405, 413, 414, 416, 431, 501, 505}) {
    if (status == known) return true;
  }
  return false;
}

// The status of every answer: "HTTP/1.x NNN " at the start of a line.
void check_statuses(const std::string& answer) {
  for (std::size_t at = 0; (at = answer.find("HTTP/1.", at)) != std::string::npos; at += 7) {
    if (at != 0 && answer[at - 1] != '\n') continue;
    const std::string_view line(answer.c_str() + at, std::min<std::size_t>(answer.size() - at, 13));
    fuzz::require(line.size() == 13 && line[8] == ' ' && line[12] == ' ', "an answer begins with a status line");
    fuzz::require(documented(std::atoi(std::string(line.substr(9, 3)).c_str())), "the status is documented");
  }
}

void check_access_log(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    fuzz::require(documented(std::atoi(line.c_str())), "a logged status is documented");
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;  // stays within one socket buffer
  server& s = the_server();
  fuzz::require(::truncate(s.access_log.c_str(), 0) == 0, "the access log is emptied");
  int ends[2];
  fuzz::require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "a socket pair opens");
  fuzz::require(size == 0 || write(ends[1], data, size) == static_cast<ssize_t>(size), "the request is written");
  ::shutdown(ends[1], SHUT_WR);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);

  sockaddr_in client{};
  client.sin_family = AF_INET;
  client.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  fuzz::require(MHD_add_connection(s.daemon, ends[0], reinterpret_cast<sockaddr*>(&client), sizeof client) == MHD_YES,
                "the connection is taken");
  std::string answer;
  bool ended = false;
  for (int round = 0; round < 10000 && !ended; ++round) {
    fuzz::require(MHD_run(s.daemon) == MHD_YES, "the daemon runs");
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(ends[1], buffer, sizeof buffer);
      if (got > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      ended = got == 0;
      break;
    }
  }
  ::close(ends[1]);
  fuzz::require(ended, "the server ends the connection once the client has said all");
  check_statuses(answer);
  check_access_log(s.access_log);
  // (A request may carry the text itself, to have it repeated.)
  fuzz::require(answer.find(secret) == std::string::npos || fuzz::text_of(data, size).find(secret) != std::string::npos,
                "nothing outside the document root is sent");
  // A Location header carries the target as sent; a page never does.
  const std::string lowered = lower(answer);
  for (std::size_t at = 0; (at = lowered.find(markup, at)) != std::string::npos; ++at) {
    const std::size_t line = lowered.rfind('\n', at);
    fuzz::require(lowered.compare(line == std::string::npos ? 0 : line + 1, 9, "location:") == 0,
                  "request text never comes back as markup");
  }
  return 0;
}
