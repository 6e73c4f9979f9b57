// The HTML listing of a folder (Options Indexes): names sorted, escaped in
// the text and percent-encoded in the links.
#pragma once

#include <string>

namespace pmxadm {

// Lists the open folder (the descriptor is always closed); false when it
// cannot be read.
bool list_directory(int folder_fd, const std::string& url_path, std::string& html);

// Text made safe inside HTML.
std::string html_escape(const std::string& text);

}  // namespace pmxadm
