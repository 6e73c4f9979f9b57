// The path of a request URL, decoded and normalised before it meets the
// file system: no segment can climb above the document root, and a byte that
// changes how the path splits (an encoded '/', '\' or NUL) never reaches a
// file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pmxadm {

struct request_path {
  int status = 0;                     // 0, or the HTTP status to answer with
  std::vector<std::string> segments;  // decoded, without "", "." and ".."
  bool trailing_slash = false;
};

// `raw` is the path part of the request target (before any '?'):
// 400 for a target that is not a path, a bad %-escape, an encoded NUL or a
// ".." above the root; 404 for an encoded '/' or '\'.
request_path parse_request_path(std::string_view raw);

// The one spelling of a parsed path that every access rule is matched
// against: "/" and the decoded segments joined by "/", with the final "/"
// when the request had one ("/", "/a/b", "/a/").
std::string normalised_path(const request_path& path);

// A request target in absolute form ("http://host/a?q", the scheme http or
// https in any case) split into its scheme and authority ("http://host") and
// the rest ("/a?q"; empty or beginning with '?' when the path is left out).
// Any other target has an empty prefix and is all rest.
struct target_parts {
  std::string_view absolute_prefix;
  std::string_view rest;
};
target_parts split_target(std::string_view target);

// The path's segments percent-encoded again (for Location headers and links).
std::string encode_path_segment(std::string_view segment);

}  // namespace pmxadm
