// The conditional header fields of a GET or HEAD of a file, weighed in the
// order HTTP gives them. This server sends no entity tags, so a tag given
// by the client never matches; "*" matches any file that exists. Dates are
// compared with the file's modification time in whole seconds.
#pragma once

#include <ctime>

namespace pmxadm {

// The fields as received; null when absent.
struct conditions {
  const char* if_match = nullptr;
  const char* if_unmodified_since = nullptr;
  const char* if_none_match = nullptr;
  const char* if_modified_since = nullptr;
  const char* if_range = nullptr;
};

enum class precondition { proceed, not_modified, failed };

// 304 (not_modified), 412 (failed) or go on. If-None-Match, when present,
// decides alone (If-Modified-Since is then ignored); a date that cannot be
// read, or an If-Modified-Since later than `now`, counts as absent.
precondition evaluate(const conditions& given, std::time_t modified, std::time_t now);

// Whether a Range may be honoured: no If-Range, or one that names exactly
// the file's modification time. Anything else gets the whole file.
bool range_applies(const conditions& given, std::time_t modified);

}  // namespace pmxadm
