#include "file_io.h"

#include "web_support.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/file_system.h"
#include "winenv/path.h"
#include "winenv/temp_file.h"

namespace web {
namespace {

bool fail(file_failure& failure, const char* action, const char* call, std::string reason) {
  failure = {action, call, std::move(reason)};
  return false;
}

bool fail_c(file_failure& failure, const char* action, const char* call) {
  return fail(failure, action, call, c_error_text(winenv::last_error()));
}

// Removes the file under construction unless it was moved into place.
class temp_guard {
 public:
  explicit temp_guard(std::string path) : path_(std::move(path)) {}
  ~temp_guard() {
    if (path_.empty()) return;
    winenv::set_file_attributes(path_, winenv::attribute_normal);  // it may carry a read-only access
    winenv::delete_file(path_);
  }
  temp_guard(const temp_guard&) = delete;
  temp_guard& operator=(const temp_guard&) = delete;
  void release() { path_.clear(); }

 private:
  std::string path_;
};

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

bool spill_text::write_to(const std::string& path, file_failure& failure) {
  winenv::File out =
      winenv::open_file(path, winenv::generic_write, winenv::share_read, winenv::disposition::create_always);
  if (!out) return fail_c(failure, "open", "fopen");
  std::size_t written = 0;
  if (file_) {
    if (!winenv::set_file_pointer(file_, 0, winenv::seek_origin::begin)) return fail_c(failure, "write", "fputs");
    std::string piece(1 << 20, '\0');
    for (;;) {
      std::size_t got = 0;
      if (!winenv::read_file(file_, piece.data(), piece.size(), got)) return fail_c(failure, "write", "fputs");
      if (got == 0) break;
      if (!winenv::write_file(out, piece.data(), got, written)) return fail_c(failure, "write", "fputs");
    }
  }
  if (!winenv::write_file(out, text_.data(), text_.size(), written)) return fail_c(failure, "write", "fputs");
  return true;
}

replace_result replace_file_content(const std::string& path, const std::string& access_from,
                                    const content_producer& produce, file_failure& failure) {
  std::string target = path;
  if (winenv::path_exists(path) && !winenv::get_final_path_name(path, target)) {
    fail_c(failure, "open", "fopen");
    return replace_result::failed;
  }
  const std::string temp = target + ".tmp";
  // A kill leaves at most this one file; it is never reused as it stands.
  winenv::delete_file(temp);
  winenv::File file =
      winenv::open_file(temp, winenv::generic_write, winenv::share_none, winenv::disposition::create_new);
  if (!file) {
    fail_c(failure, "open", "fopen");
    return replace_result::failed;
  }
  temp_guard guard(temp);
  if (winenv::path_exists(access_from) && !winenv::copy_file_security(access_from, temp)) {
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
  file.close();
  if (!winenv::move_file(temp, target, winenv::move_replace_existing)) {
    fail(failure, "write", "rename", system_message_text());
    return replace_result::failed;
  }
  guard.release();
  return replace_result::done;
}

}  // namespace web
