// What the header fields of a request say about where it ends. A request
// whose end two parties could read differently (two lengths, a length and a
// transfer coding, a field name with blanks before its colon, an HTTP/1.1
// request with no Host or two) is refused, and its connection closed, so
// that nothing sent behind it can pass for a request of its own.
#pragma once

#include <string_view>

namespace pmxadm {

class request_head {
 public:
  // Each header field as received, in order (names as sent).
  void add(std::string_view name, std::string_view value);

  // 0 when the framing is plain; 400 for an ambiguous or malformed one, 501
  // for a transfer coding other than chunked. `http11`: the request line
  // said HTTP/1.1 (or a later 1.x).
  int verdict(bool http11) const;

  // After verdict() == 0: whether a body follows, and its length (-1 when
  // chunked).
  bool has_body() const { return chunked_ || length_ > 0; }
  long long body_length() const { return chunked_ ? -1 : length_; }

 private:
  void add_length(std::string_view value);
  void add_codings(std::string_view value);

  bool malformed_ = false;  // a bad name or Content-Length, lengths that differ
  int lengths_ = 0;
  long long length_ = 0;
  int hosts_ = 0;
  bool transfer_encoding_ = false;
  bool chunked_ = false;       // "chunked" is the only coding
  bool other_coding_ = false;  // a coding this server does not decode
};

}  // namespace pmxadm
