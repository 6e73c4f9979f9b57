#include "file_io.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "web_support.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/find.h"
#include "winenv/lock.h"
#include "winenv/path.h"
#include "winenv/temp_file.h"
#include "winenv/unique_file.h"

namespace web {
namespace {

bool fail(file_failure& failure, const char* action, const char* call, std::string reason) {
  failure = {action, call, std::move(reason)};
  return false;
}

bool fail_c(file_failure& failure, const char* action, const char* call) {
  return fail(failure, action, call, c_error_text(winenv::last_error()));
}

// Removes the file under construction unless it was moved into place. The
// file is closed first: its lock would keep it from being deleted.
class temp_guard {
 public:
  temp_guard(std::string path, winenv::File& file) : path_(std::move(path)), file_(file) {}
  ~temp_guard() {
    if (path_.empty()) return;
    file_.close();
    winenv::set_file_attributes(path_, winenv::attribute_normal);  // it may carry a read-only access
    winenv::delete_file(path_);
  }
  temp_guard(const temp_guard&) = delete;
  temp_guard& operator=(const temp_guard&) = delete;
  void release() { path_.clear(); }

 private:
  std::string path_;
  winenv::File& file_;
};

// "<name>.tmp." and the 16 letters and digits of a unique file.
bool is_temporary_of(const std::string& name, const std::string& entry) {
  const std::string stem = name + ".tmp.";
  if (entry.size() != stem.size() + 16 || entry.compare(0, stem.size(), stem) != 0) return false;
  for (std::size_t i = stem.size(); i < entry.size(); ++i) {
    if (std::isalnum(static_cast<unsigned char>(entry[i])) == 0) return false;
  }
  return true;
}

// A run holds a lock on its temporary file while it writes it; a file
// whose lock can be taken belongs to a run that has ended without
// cleaning up (a kill, a crash).
bool writer_is_gone(const std::string& path) {
  winenv::File probe = winenv::open_file(path, winenv::generic_read, winenv::share_read | winenv::share_write,
                                         winenv::disposition::open_existing);
  return probe && winenv::lock_file(probe, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately);
}

// Removes what killed runs left beside `target`: their temporary files, and
// "<target>.tmp", the name earlier versions built every replacement under.
void remove_dead_leftovers(const std::string& target) {
  const auto slash = target.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  winenv::find_data entry;
  winenv::FindHandle listing = winenv::find_first_file(target + ".tmp*", entry);
  for (bool more = listing.valid(); more; more = winenv::find_next_file(listing, entry)) {
    if (entry.name != name + ".tmp" && !is_temporary_of(name, entry.name)) continue;
    const std::string path = folder + entry.name;
    // A link is no run's file (they are made new, never as links): it goes
    // itself, and what it points to is never opened.
    if (winenv::is_symbolic_link(path)) {
      winenv::delete_file(path);
      continue;
    }
    if (!writer_is_gone(path)) continue;
    winenv::set_file_attributes(path, winenv::attribute_normal);  // it may carry a read-only access
    winenv::delete_file(path);
  }
}

}  // namespace

bool read_whole_file(const std::string& path, std::string& text, file_failure& failure) {
  winenv::File file = winenv::open_file(path, winenv::generic_read, winenv::share_read | winenv::share_write,
                                        winenv::disposition::open_existing);
  if (!file) return fail_c(failure, "open", "fopen");
  std::uint64_t size = 0;
  if (winenv::get_file_size(file, size)) text.reserve(static_cast<std::size_t>(size) + 1);
  text.clear();
  char piece[64 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (!winenv::read_file(file, piece, sizeof piece, got)) return fail_c(failure, "read", "fgets");
    if (got == 0) return true;
    text.append(piece, got);
  }
}

bool spill_text::spill_if_large(file_failure& failure) {
  constexpr std::size_t held_at_most = 1 << 20;
  if (text_.size() < held_at_most) return true;
  if (!file_) {
    std::string name;
    if (winenv::get_temp_file_name(winenv::temp_path(), "pmx", 0, name) == 0) return fail_c(failure, "open", "fopen");
    file_ = winenv::open_file(name, winenv::generic_read | winenv::generic_write, winenv::share_none,
                              winenv::disposition::truncate_existing);
    const std::uint32_t error = winenv::last_error();
    winenv::delete_file(name);  // the open handle keeps the data
    if (!file_) return fail(failure, "open", "fopen", c_error_text(error));
  }
  std::size_t written = 0;
  if (!winenv::write_file(file_, text_.data(), text_.size(), written)) return fail_c(failure, "write", "fputs");
  text_.clear();
  return true;
}

bool spill_text::write_to(const std::string& path, file_failure& failure, write_call write) {
  winenv::File out =
      winenv::open_file(path, winenv::generic_write, winenv::share_read, winenv::disposition::create_always);
  if (!out) return fail_c(failure, "open", "fopen");
  if (copy_all(out, failure, write)) return true;
  out.close();
  winenv::delete_file(path);
  return false;
}

bool spill_text::copy_all(winenv::File& out, file_failure& failure, write_call write) {
  std::size_t written = 0;
  if (file_) {
    if (!winenv::set_file_pointer(file_, 0, winenv::seek_origin::begin)) return fail_c(failure, "write", "fputs");
    std::string piece(1 << 20, '\0');
    for (;;) {
      std::size_t got = 0;
      if (!winenv::read_file(file_, piece.data(), piece.size(), got)) return fail_c(failure, "write", "fputs");
      if (got == 0) break;
      if (!write(out, piece.data(), got, written)) return fail_c(failure, "write", "fputs");
    }
  }
  if (!write(out, text_.data(), text_.size(), written)) return fail_c(failure, "write", "fputs");
  return true;
}

replace_result replace_file_content(const std::string& path, const std::string& access_from,
                                    const content_producer& produce, file_failure& failure, link_handling links) {
  std::string target = path;
  if (links == link_handling::refuse && winenv::is_symbolic_link(path)) {
    fail(failure, "open", "fopen", std::strerror(ELOOP));
    return replace_result::failed;
  }
  if (links == link_handling::replace_target && winenv::path_exists(path) &&
      !winenv::get_final_path_name(path, target)) {
    fail_c(failure, "open", "fopen");
    return replace_result::failed;
  }
  remove_dead_leftovers(target);
  // A name of this run's own: another run at the same time builds its file
  // under another, and neither removes or renames the other's.
  std::string temp;
  winenv::File file = winenv::create_unique_file(target + ".tmp.", temp, winenv::unique_file_access::as_new_file);
  if (!file) {
    fail_c(failure, "open", "fopen");
    return replace_result::failed;
  }
  temp_guard guard(temp, file);
  if (!winenv::lock_file(file, 0, 1, winenv::lock_exclusive | winenv::lock_fail_immediately)) {
    fail_c(failure, "open", "fopen");
    return replace_result::failed;
  }
  const bool copy_access = winenv::path_exists(access_from) &&
                           (links == link_handling::replace_target || !winenv::is_symbolic_link(access_from));
  if (copy_access && !winenv::copy_file_security(access_from, temp)) {
    fail(failure, "open", "fopen", system_message_text());
    return replace_result::failed;
  }
  std::uint32_t write_error = winenv::error_success;
  const int produced = produce([&](std::string_view piece) {
    std::size_t written = 0;
    if (winenv::write_file(file, piece.data(), piece.size(), written)) return 0;
    write_error = winenv::last_error();
    return -1;
  });
  if (produced == -3) return replace_result::out_of_memory;
  if (produced != 0) {
    fail(failure, "write", "fputs", c_error_text(write_error));
    return replace_result::failed;
  }
  if (!winenv::flush_file_buffers(file)) {
    fail_c(failure, "write", "fflush");
    return replace_result::failed;
  }
  file.close();  // the lock goes with it: a locked file is not moved
  if (!winenv::move_file(temp, target, winenv::move_replace_existing)) {
    fail(failure, "write", "rename", system_message_text());
    return replace_result::failed;
  }
  guard.release();
  return replace_result::done;
}

}  // namespace web
