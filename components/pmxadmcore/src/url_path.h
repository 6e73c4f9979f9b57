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

// The path's segments percent-encoded again (for Location headers and links).
std::string encode_path_segment(std::string_view segment);

}  // namespace pmxadm
