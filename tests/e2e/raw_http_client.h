// A raw HTTP/1.1 client for end-to-end tests of the administration server:
// requests go out byte for byte as written (so malformed and ambiguous ones
// can be sent), answers are read by Content-Length.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>

namespace harness {

// A loopback port nobody listens on now. Throws std::system_error when the
// system gives none, so a test stops there instead of going on with port 0.
inline unsigned free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "free_port: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool named = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  const int error = errno;
  ::close(fd);
  if (!named) throw std::system_error(error, std::generic_category(), "free_port: bind");
  return ntohs(address.sin_port);
}

struct http_answer {
  int status = 0;                              // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class http_client {
 public:
  // receive_buffer > 0: a small socket receive buffer, so that the server
  // cannot queue much more than the client reads.
  explicit http_client(unsigned port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~http_client() {
    if (fd_ >= 0) ::close(fd_);
  }
  http_client(const http_client&) = delete;
  http_client& operator=(const http_client&) = delete;

  http_answer ask(const std::string& request, bool head = false) {
    if (!send(request)) return {};
    return read_answer(head);
  }

  bool send(const std::string& request) {
    return fd_ >= 0 &&
           ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }

  // The next answer; a 304 and the answer to HEAD have no body.
  http_answer read_answer(bool head = false) {
    http_answer result = read_head();
    std::size_t length = 0;
    if (!head && result.status != 304 && result.headers.count("content-length") != 0)
      length = std::stoul(result.headers["content-length"]);
    result.body = read_body(length);
    return result;
  }

  // The status line and headers; the body is left to read_body.
  http_answer read_head() {
    http_answer result;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return result;
    }
    const std::string head_text = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    result.status = std::atoi(head_text.substr(9, 3).c_str());
    std::size_t at = head_text.find("\r\n");
    while (at != std::string::npos) {
      const std::size_t next = head_text.find("\r\n", at + 2);
      const std::string line = head_text.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      const std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      result.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      at = next;
    }
    return result;
  }

  // Up to `length` bytes of body: fewer when the server stops sending.
  std::string read_body(std::size_t length) {
    while (buffer_.size() < length) {
      if (!fill()) break;
    }
    std::string body = buffer_.substr(0, length);
    buffer_.erase(0, body.size());
    return body;
  }

  bool connected() const { return fd_ >= 0; }

  // True when the server sends nothing for the given time.
  bool quiet_for(int milliseconds) {
    pollfd wait{fd_, POLLIN, 0};
    return ::poll(&wait, 1, milliseconds) == 0;
  }

  // True when the server closes the connection within the given time (and
  // sends nothing more before).
  bool closed_within(int milliseconds) {
    if (!buffer_.empty()) return false;
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, milliseconds) != 1) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }

  // Reads what has arrived, at most `bytes`, waiting up to five seconds
  // for the first; the count read.
  std::size_t read_some(std::size_t bytes) {
    if (buffer_.empty() && !fill()) return 0;
    const std::size_t taken = std::min(bytes, buffer_.size());
    buffer_.erase(0, taken);
    return taken;
  }

  // True when the server closes the connection within five seconds and
  // sends nothing more before.
  bool closed_by_server() { return closed_within(5000); }

  // Reads until the server closes the connection (five seconds at most):
  // true when it did, with what came before in `rest`.
  bool read_to_close(std::string& rest) {
    while (fill()) {
    }
    rest.swap(buffer_);
    buffer_.clear();
    return closed_;
  }

  // Closes with a reset, as a client that gives up does.
  void abort() {
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  bool fill() {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, 5000) != 1) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;  // an end or a reset
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool closed_ = false;
  std::string buffer_;
};

}  // namespace harness
