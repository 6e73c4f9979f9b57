// The work file of a run: the merge records gathered before they are sorted
// into the output. It is made new for each run, beside the output, under the
// output's name with "_temp." and a random suffix, so that nothing left
// behind by a killed run or planted by another account (a file, or a link to
// one) is ever appended to or read.
#pragma once

#include <string>

#include "winenv/file.h"

namespace mergelog {

class work_file {
 public:
  explicit work_file(std::string output) : output_(std::move(output)) {}
  // Creates the file on first use; false (last error set) when it cannot be.
  bool open();
  bool created() const { return file_.valid() || !name_.empty(); }
  const std::string& name() const { return name_; }
  winenv::File& file() { return file_; }
  // Closes and deletes it: attributes set to normal, then up to three
  // attempts 20 ms apart. True when there is nothing left.
  bool remove();

 private:
  std::string output_;
  std::string name_;
  winenv::File file_;
};

}  // namespace mergelog
