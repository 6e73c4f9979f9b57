// The temporary files of a run, beside the output: the work file, which
// holds merge records before they are ordered, and the output being written,
// which replaces the output only once it is complete (so the old output stays
// whole, and readable as an input, until then). Each is made new for each
// run under the output's name with "_temp." and a random suffix, so that
// nothing left behind by a killed run or planted by another account (a file,
// or a link to one) is ever appended to or read. Each is held while the run
// lives: a run killed before it could remove its files leaves them to the
// next run for the same output, which removes them (remove_abandoned).
//
// An output that names no file (a device, a FIFO, a folder, or a link to
// one) cannot be written and is left as it is: moving a file over it would
// replace the null device, or a terminal's link in /dev, for the whole
// system.
#pragma once

#include <string>

#include "winenv/file.h"

namespace mergelog {

class work_file {
 public:
  enum class use {
    records,  // owner-only: copies of the logs' lines
    output,   // made as a new output file would be
  };
  explicit work_file(std::string output, use kind = use::records) : output_(std::move(output)), kind_(kind) {}
  // Creates the file on first use; false (last error set) when it cannot be.
  bool open();
  bool created() const { return file_.valid() || !name_.empty(); }
  // An output that, once open, is to be moved over a file of that name.
  bool replaces_a_file() const { return replaces_; }
  const std::string& name() const { return name_; }
  winenv::File& file() { return file_; }
  // True when `other` is open on this file.
  bool holds(const winenv::File& other) const { return file_.valid() && winenv::same_file(file_, other); }
  // Moves the file over `target`, which keeps its owner, access and
  // attributes as a file written over would. False (last error set, the file
  // removed) when it cannot be.
  bool replace(const std::string& target);
  // Closes and deletes it: attributes set to normal, then up to three
  // attempts 20 ms apart. True when there is nothing left.
  bool remove();

 private:
  std::string output_;
  use kind_;
  std::string name_;
  winenv::File file_;
  bool finished_ = false;  // moved or removed: never made again
  bool replaces_ = false;
};

// Removes the temporary files that runs for `output` left when they were
// killed; those of runs still going are left alone.
void remove_abandoned(const std::string& output);

}  // namespace mergelog
