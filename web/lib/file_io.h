// The web-server tools' files, all opened through winenv: whole-file reads,
// the output file, and replacements that are built beside the file they
// replace and moved over it once complete and on disk, so that a failure
// or a kill never leaves a half-written file in its place, and a reader
// sees the old file or the new one, whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "winenv/file.h"

namespace web {

// A failed file step, as the tool reports it: "cannot <action> <path>" and
// "<call>: <reason>".
struct file_failure {
  const char* action = "";
  const char* call = "";
  std::string reason;
};

// Reads a whole file into `text`. A folder is refused as Windows refuses it
// (access denied).
bool read_whole_file(const std::string& path, std::string& text, file_failure& failure);

// The producer hands the new content to its sink in pieces (0 when written,
// -1 or -2 as conf_write reports) and returns 0, -1, -2 or -3 (memory).
using content_producer = std::function<int(const std::function<int(std::string_view)>& sink)>;

// The call that writes a piece of a file, as winenv::write_file.
using write_call = bool (*)(winenv::File& file, const void* data, std::size_t size, std::size_t& written);

// Text that may grow past what should be held in memory (the viewed values
// of a long instruction list): beyond 1 MiB it moves on to a temporary
// file that has no name (removed as soon as it is made), so nothing of it
// outlives the run, however the run ends.
class spill_text {
 public:
  std::string& text() { return text_; }
  bool empty() const { return text_.empty() && !file_; }
  // Moves the text held in memory to the file once it has grown large.
  bool spill_if_large(file_failure& failure);
  // Creates or truncates `path` and writes everything appended so far. A
  // failed write removes the file again: a cut list of values is never left
  // to be taken for a whole one. `write` is the call that writes (a test
  // makes it fail part way).
  bool write_to(const std::string& path, file_failure& failure, write_call write = winenv::write_file);

 private:
  bool copy_all(winenv::File& out, file_failure& failure, write_call write);
  std::string text_;
  winenv::File file_;
};

enum class replace_result { done, failed, out_of_memory };

// What a symbolic link at the replaced path means: the file it names is
// replaced and the link stays (a configuration kept elsewhere), or the run
// refuses it (a file the run makes itself, where a planted link would lead
// the write anywhere).
enum class link_handling { replace_target, refuse };

// Replaces the file `path` with the produced content. The new file gets the
// owner, group, mode and attributes of `access_from` when that exists. The
// content is built beside the target under a name of its own
// ("<target>.tmp.<random>", locked while it is written) and moved over the
// target once complete and on disk. Leftovers of killed runs (such names
// that no living run holds) are removed first. A refused link fails with
// "open", "fopen" and the C library's text for a link met where none may be.
replace_result replace_file_content(const std::string& path, const std::string& access_from,
                                    const content_producer& produce, file_failure& failure,
                                    link_handling links = link_handling::replace_target);

}  // namespace web
