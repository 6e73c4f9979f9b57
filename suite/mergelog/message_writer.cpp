/*
 * Fills in a message's arguments and sends the result to standard error or to the end of the log
 * file. The log path and the failure flag are globals that the calls share, and until set_log_file
 * supplies a path, log messages are dropped. Console messages first take down the progress line,
 * so that the two never share a row. The wrappers at the end only choose the target and pass their
 * text on.
 */
#include "message_writer.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "progress.h"
#include "winenv/file.h"

namespace mergelog {
namespace {

std::string g_log_file;
bool g_log_failed = false;

// Replaces each "%s"; no value when a '%' is followed by anything else.
std::optional<std::string> fill(const std::string& text, const std::vector<std::string>& arguments) {
  // Without arguments the text is taken literally, so "100%" passes unchanged; with one argument
  // the same text would give no value.
  if (arguments.empty() || text.find('%') == std::string::npos) return text;
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != 's') return std::nullopt;
    // A "%s" with no argument left becomes nothing: "a %s b %s" with {"x"} gives "a x b ". Surplus
    // arguments are ignored.
    if (next < arguments.size()) out += arguments[next++];
    ++i;
  }
  return out;
}

bool append_to_log(const std::string& line) {
  winenv::File file;
  // The file is opened unshared, so an open fails while another process holds it. Twenty tries
  // with 19 pauses of 20 ms wait about 380 ms before giving up.
  for (int attempt = 0; attempt < 20 && !file; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    file = winenv::open_file(g_log_file, winenv::generic_write, winenv::share_none, winenv::disposition::open_always);
  }
  std::size_t written = 0;
  // open_always keeps what the file already holds, so the position must move to the end first, or
  // the line would overwrite the beginning.
  return file && winenv::set_file_pointer(file, 0, winenv::seek_origin::end) &&
         winenv::write_file(file, line.data(), line.size(), written);
}

}  // namespace

void set_log_file(const std::string& path) {
  g_log_file = path;
  // A new path gets a fresh chance, even if writing to the previous one had failed.
  g_log_failed = false;
}

const std::string& log_file() { return g_log_file; }

void write_message(const std::string& text, const std::vector<std::string>& arguments, target where) {
  if (where == target::none || (where == target::log && g_log_file.empty())) return;
  const auto filled = fill(text, arguments);
  if (!filled) {
    std::fputs("ZVCS15139-E An unexpected error occurred.", stdout);
    std::fflush(stdout);
    return;
  }
  if (where == target::console) {
    progress_clear();
    std::fprintf(stderr, "%s\r\n", filled->c_str());
    std::fflush(stderr);
    return;
  }
  if (g_log_failed) return;
  if (!append_to_log(*filled + "\r\n")) {
    g_log_failed = true;
    progress_clear();
    std::fputs("ZVCS15144-W An attempt to write to the log file nuvixmergelog.log has failed.\n", stderr);
    std::fflush(stderr);
  }
}

void write_console_and_log(const std::string& text, const std::vector<std::string>& arguments) {
  write_message(text, arguments, target::console);
  write_message(text, arguments, target::log);
}

void write_log(const std::string& text, const std::vector<std::string>& arguments) {
  write_message(text, arguments, target::log);
}

void write_stdout(const std::string& text) {
  progress_clear();
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string usage_text(const std::string& line_break) {
  return "usage: nuvixmergelog [/logconfs FileNames] [/dateconf FileName] /file FileName" + line_break +
         "        [/timerange Range] [/envconf FileName] [/logdir DirectoryName]" + line_break + line_break +
         "        Range: {[YYYY/MM/DD/]hh:mm:ss[-[YYYY/MM/DD/]hh:mm:ss] |" + line_break +
         "                -[YYYY/MM/DD/]hh:mm:ss}";
}

void write_usage() { write_message(usage_text("\r\n"), {}, target::console); }

}  // namespace mergelog
