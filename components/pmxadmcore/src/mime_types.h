// Media types by file name extension: read from a mime.types file ("type
// ext ext ...", '#' comments), with a built-in table for when there is none.
#pragma once

#include <string>
#include <unordered_map>

namespace pmxadm {

class mime_types {
 public:
  // The built-in table.
  mime_types();
  // Replaces the table with the file's: false (table kept) when it cannot be read.
  bool load(const std::string& host_path);
  // The type of a file name by its last extension (case-insensitive);
  // "application/octet-stream" when unknown.
  const std::string& type_of(const std::string& file_name) const;

 private:
  std::unordered_map<std::string, std::string> by_extension_;
};

}  // namespace pmxadm
