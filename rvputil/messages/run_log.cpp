// The run log: a process-wide file handle and the banner and line formats.
#include "run_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "winenv/error.h"
#include "winenv/time.h"

namespace rvputil {
namespace {

// Whether this handle is open is the whole state of the log; the write functions test it and do
// nothing when it is closed.
winenv::File g_log;

constexpr const char* star_line = "**************************************************************************";

void write_raw(std::string_view text) {
  if (!g_log) return;
  std::size_t written = 0;
  winenv::write_file(g_log, text.data(), text.size(), written);
}

// Measures first and then writes into a string of that size, so long lines are not cut. The first
// pass works on a copy because it uses up the argument list.
std::string format_text(const char* format, std::va_list arguments) {
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.pop_back();
  return text;
}

// The attribute makes the compiler check the arguments against the format. It needs this separate
// declaration because GCC does not accept it at this place in a definition.
std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::string text = format_text(format, arguments);
  va_end(arguments);
  return text;
}

// If the clock cannot be read, a default time is used, so the line is still written.
winenv::local_time now() { return winenv::get_local_time().value_or(winenv::local_time{}); }

// "<title>\r\nDate          : yyyy/mm/dd  hh:mm:ss.mmm\r\n"
std::string dated_title(std::string_view title) {
  const winenv::local_time t = now();
  // A string_view need not end in NUL, so the title is passed with its length through "%.*s".
  return printf_text("%.*s\r\nDate          : %4d/%02d/%02d  %02d:%02d:%02d.%03d\r\n", static_cast<int>(title.size()),
                     title.data(), t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
}

void write_banner(std::string_view title) {
  write_raw(std::string("\r\n") + star_line + "\r\n" + dated_title(title) + "\r\n" + star_line + "\r\n");
}

// Differs from write_banner in having no blank line between the date and the closing stars.
void write_section_banner(std::string_view title) {
  write_raw(std::string("\r\n") + star_line + "\r\n" + dated_title(title) + star_line + "\r\n");
}

}  // namespace

bool open_run_log(std::string_view path) {
  g_log = winenv::open_file(path, winenv::generic_write, winenv::share_read, winenv::disposition::create_always);
  if (!g_log) return false;
  write_banner("RVPUTIL.EXE Start");
  return true;
}

bool close_run_log() {
  if (!g_log) return false;
  // The banner has to be written before the close, because write_raw drops text once the handle is
  // closed.
  write_banner("RVPUTIL.EXE End");
  g_log.close();
  return true;
}

// Points at the handle kept here, so ownership stays with this module and close_run_log closes it
// for the borrower too.
winenv::File* run_log_file() { return g_log ? &g_log : nullptr; }

void log_text(const char* format, ...) {
  // Returns before formatting, so calls cost little while no log is open.
  if (!g_log) return;
  std::va_list arguments;
  va_start(arguments, format);
  const std::string text = format_text(format, arguments);
  va_end(arguments);
  write_raw(text);
}

void log_timestamped(const char* format, ...) {
  if (!g_log) return;
  std::va_list arguments;
  va_start(arguments, format);
  const std::string text = format_text(format, arguments);
  va_end(arguments);
  const winenv::local_time t = now();
  write_raw(printf_text("%s %4d/%02d/%02d %02d:%02d:%02d\r\n", text.c_str(), t.year, t.month, t.day, t.hour, t.minute,
                        t.second));
}

void log_section_start(std::string_view name) { write_section_banner(std::string(name) + " Start"); }

void log_section_end(std::string_view name) { write_section_banner(std::string(name) + " End"); }

void log_system_error(const char* label, const char* path) {
  // Read before anything else, since the calls below may change the last error; it is put back at
  // the end so the caller can still use it after logging.
  const std::uint32_t code = winenv::last_error();
  if (code == 0 || label == nullptr || !g_log) return;
  const auto text = winenv::format_message(code);
  // The system text can bring its own CR LF, which splits the entry: "ERROR:Access is denied." and
  // then ":C:\p\a.dll:DeleteFile:ERROR CODE=5". The code is printed signed, so 0x80070005 appears
  // as -2147024891.
  write_raw(printf_text("ERROR:%s:%s:%s:ERROR CODE=%d\r\n", text ? text->c_str() : "(null)",
                        path != nullptr ? path : "(null)", label, static_cast<int>(code)));
  winenv::set_last_error(code);
}

}  // namespace rvputil
