/*
 * Maps a file name to its media type through one table keyed by lower-case extension without the
 * dot. The constructor fills the table with built-in rows, and load() replaces it as a whole with
 * what a file lists. type_of() looks up the last extension and falls back to a generic binary
 * type.
 */
#include "mime_types.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace pmxadm {
namespace {

std::string lower(std::string text) {
  // Taken as unsigned char because tolower() is undefined for negative values, which bytes above
  // 127 would be as plain char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A lasting object, as type_of() returns a reference to it.
const std::string octet_stream = "application/octet-stream";

}  // namespace

mime_types::mime_types() {
  static const char* const builtin[][2] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"txt", "text/plain"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"bin", "application/octet-stream"},
  };
  for (const auto& row : builtin) by_extension_[row[0]] = row[1];
}

bool mime_types::load(const std::string& host_path) {
  std::ifstream in(host_path);
  if (!in) return false;
  // Filled apart from the live table, so a read error halfway leaves the old one whole.
  std::unordered_map<std::string, std::string> table;
  std::string line;
  while (std::getline(in, line)) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string type;
    std::string extension;
    // Skips blank lines and those that held only a comment. A type without extensions adds
    // nothing, and an extension listed twice keeps its last type.
    if (!(words >> type)) continue;
    while (words >> extension) table[lower(extension)] = type;
  }
  if (in.bad()) return false;
  // Nothing is merged: a built-in extension the file does not list becomes unknown.
  by_extension_ = std::move(table);
  return true;
}

const std::string& mime_types::type_of(const std::string& file_name) const {
  const auto dot = file_name.rfind('.');
  // A slash after the last dot puts the dot in a directory name, as in "conf.d/readme", which has
  // no extension. "a.tar.GZ" is looked up as "gz".
  if (dot == std::string::npos || file_name.find('/', dot) != std::string::npos) return octet_stream;
  const auto found = by_extension_.find(lower(file_name.substr(dot + 1)));
  return found != by_extension_.end() ? found->second : octet_stream;
}

}  // namespace pmxadm
