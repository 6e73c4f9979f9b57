#include "request_head.h"

#include <strings.h>

#include <string>

namespace pmxadm {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool named(std::string_view name, const char* known) {
  return name.size() == std::char_traits<char>::length(known) && strncasecmp(name.data(), known, name.size()) == 0;
}

// Splits off the next comma-separated item of a list.
std::string_view next_item(std::string_view& list) {
  const std::size_t comma = list.find(',');
  const std::string_view item = list.substr(0, comma);
  list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  return trimmed(item);
}

}  // namespace

void request_head::add(std::string_view name, std::string_view value) {
  for (const char c : name) {
    if (is_blank(c)) malformed_ = true;
  }
  if (name.empty()) malformed_ = true;
  if (named(name, "Content-Length")) {
    add_length(value);
  } else if (named(name, "Transfer-Encoding")) {
    transfer_encoding_ = true;
    add_codings(value);
  } else if (named(name, "Host")) {
    ++hosts_;
  }
}

// A length, or a list of one length repeated ("5, 5"): every one given must
// be the same number of digits only.
void request_head::add_length(std::string_view value) {
  std::string_view list = value;
  do {
    const std::string_view item = next_item(list);
    if (item.empty() || item.size() > 18) {
      malformed_ = true;
      return;
    }
    long long number = 0;
    for (const char c : item) {
      if (c < '0' || c > '9') {
        malformed_ = true;
        return;
      }
      number = number * 10 + (c - '0');
    }
    if (lengths_++ > 0 && number != length_) malformed_ = true;
    length_ = number;
  } while (!list.empty());
}

// The codings of every Transfer-Encoding field, in order: only "chunked",
// once, is decoded here.
void request_head::add_codings(std::string_view value) {
  std::string_view list = value;
  do {
    const std::string_view item = next_item(list);
    if (item.empty()) continue;
    if (named(item, "chunked") && !chunked_ && !other_coding_) {
      chunked_ = true;
    } else {
      other_coding_ = true;
    }
  } while (!list.empty());
}

int request_head::verdict(bool http11) const {
  if (malformed_) return 400;
  // A length beside a coding, or a coding in an HTTP/1.0 request, leaves
  // the end of the body to the reader's choice.
  if (transfer_encoding_ && (lengths_ > 0 || !http11)) return 400;
  if (http11 ? hosts_ != 1 : hosts_ > 1) return 400;
  if (transfer_encoding_ && (other_coding_ || !chunked_)) return 501;
  return 0;
}

}  // namespace pmxadm
