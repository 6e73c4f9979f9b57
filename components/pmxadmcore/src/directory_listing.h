// The HTML listing of a folder (Options Indexes): names sorted, escaped in
// the text and percent-encoded in the links.
#pragma once

#include <string>

#include "winenv/descriptor.h"

namespace pmxadm {

// Lists the open folder, which it takes; false when it cannot be read.
bool list_directory(winenv::Descriptor folder_fd, const std::string& url_path, std::string& html);

// Text made safe inside HTML.
std::string html_escape(const std::string& text);

}  // namespace pmxadm
