/*
 * Renders an open folder as an HTML page of links. The entries are gathered and sorted before any
 * HTML is written, and each name is encoded twice over: for the URL in the link and for HTML in
 * the visible text.
 */
#include "directory_listing.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "url_path.h"

namespace pmxadm {

// Works byte by byte, so UTF-8 text passes through unchanged. Both kinds of quote are replaced, so
// the result also fits inside an attribute value.
std::string html_escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool list_directory(winenv::Descriptor folder_fd, const std::string& url_path, std::string& html) {
  DIR* folder = ::fdopendir(folder_fd.get());
  if (folder == nullptr) return false;
  // The listing owns the descriptor now: closedir closes it.
  (void)folder_fd.release();
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A symbolic link to a folder has the type DT_LNK, so it is listed without the slash.
    entries.emplace_back(name, entry->d_type == DT_DIR);
  }
  ::closedir(folder);
  std::sort(entries.begin(), entries.end());
  const std::string title = "Index of " + html_escape(url_path);
  html = "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head>\n<body><h1>" + title + "</h1>\n<ul>\n";
  // The top folder has no parent to link to.
  if (url_path != "/") html += "<li><a href=\"../\">Parent folder</a></li>\n";
  for (const auto& [name, is_folder] : entries) {
    const std::string suffix = is_folder ? "/" : "";
    html += "<li><a href=\"" + encode_path_segment(name) + suffix + "\">" + html_escape(name) + suffix + "</a></li>\n";
  }
  html += "</ul></body></html>\n";
  return true;
}

}  // namespace pmxadm
