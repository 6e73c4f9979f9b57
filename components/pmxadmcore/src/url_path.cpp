/*
 * Turns the path of a request target into decoded segments, and paths back into text. The raw text
 * is split at '/' before anything is decoded, so an escape cannot move a segment boundary. The dot
 * segments are resolved after decoding, so "%2e%2e" climbs exactly as ".." does.
 */
#include "url_path.h"

#include <strings.h>

#include <algorithm>

namespace pmxadm {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one raw segment: 0, or the status that refuses it.
int decode_segment(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    // Both digits must lie inside the segment: in "a%4" the '%' is at 1 and 1 + 2 reaches the size
    // 3, so it is refused.
    if (i + 2 >= raw.size()) return 400;
    const int high = hex_value(raw[i + 1]);
    const int low = hex_value(raw[i + 2]);
    if (high < 0 || low < 0) return 400;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return 400;
    if (c == '/' || c == '\\') return 404;
    out += c;
    // Steps over the two digits, so the result is not decoded a second time: "%252e" becomes
    // "%2e", not ".".
    i += 2;
  }
  return 0;
}

}  // namespace

request_path parse_request_path(std::string_view raw) {
  request_path result;
  if (raw.empty() || raw[0] != '/') {
    result.status = 400;
    return result;
  }
  std::string segment;
  std::size_t start = 1;
  // The bound includes raw.size() so that the empty piece after a final '/' gets its own pass. For
  // "/a/" that pass starts at 3 and sets trailing_slash.
  while (start <= raw.size()) {
    std::size_t end = raw.find('/', start);
    if (end == std::string_view::npos) end = raw.size();
    if (const int status = decode_segment(raw.substr(start, end - start), segment); status != 0) {
      result.status = status;
      return result;
    }
    if (segment == "..") {
      if (result.segments.empty()) {
        result.status = 400;
        return result;
      }
      result.segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      result.segments.push_back(segment);
    }
    // Only the last piece decides. A final "." or ".." names a folder, so "/a/b/.." comes out as
    // "/a/".
    result.trailing_slash = end == raw.size() ? raw.back() == '/' || segment == "." || segment == ".." : false;
    start = end + 1;
  }
  return result;
}

std::string normalised_path(const request_path& path) {
  std::string text;
  for (const auto& segment : path.segments) text += "/" + segment;
  if (text.empty() || path.trailing_slash) text += '/';
  return text;
}

target_parts split_target(std::string_view target) {
  std::size_t scheme = 0;
  if (target.size() >= 7 && strncasecmp(target.data(), "http://", 7) == 0) {
    scheme = 7;
  } else if (target.size() >= 8 && strncasecmp(target.data(), "https://", 8) == 0) {
    scheme = 8;
  } else {
    return {{}, target};
  }
  // Without a path or query the search finds nothing, and the minimum turns that into the full
  // length, leaving rest empty.
  const std::size_t rest = std::min(target.find_first_of("/?", scheme), target.size());
  return {target.substr(0, rest), target.substr(rest)};
}

std::string encode_path_segment(std::string_view segment) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : segment) {
    // A plain char may be negative, which would make the shift below index outside the digit
    // table. As unsigned, the byte 0xC3 gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

}  // namespace pmxadm
