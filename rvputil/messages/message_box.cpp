// Message boxes: the text is a run-time format from the string table.
#include "message_box.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "run_log.h"

namespace rvputil {
namespace {

// Formats in two passes, first measuring and then writing, so the text has no length limit. An
// empty text and a formatting error both give an empty string.
std::string format_table_text(string_id id, std::va_list arguments) {
  const std::string format = load_text(id);
  std::va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and the original stays fresh
  // for the second pass.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  if (length <= 0) return {};
  // One byte more than the text, for the NUL that vsnprintf writes; for "Error" that is 6 bytes,
  // cut back to 5 by pop_back.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format.c_str(), arguments);
  text.pop_back();
  return text;
}

int show(winenv::window_handle owner, const std::string& text, string_id caption, std::uint32_t style) {
  return winenv::user_interface().message_box(owner, text, load_text(caption), style);
}

}  // namespace

int error_box(winenv::window_handle owner, string_id text, string_id caption, std::uint32_t style, ...) {
  std::va_list arguments;
  va_start(arguments, style);
  const std::string formatted = format_table_text(text, arguments);
  va_end(arguments);
  // Logged before the box is shown, so the line is written even while the box waits. Going through
  // "%s" keeps a percent sign in the text from being read as a conversion.
  log_text("%s\r\n", formatted.c_str());
  return show(owner, formatted, caption, style);
}

int question_box(winenv::window_handle owner, string_id text, string_id caption, std::uint32_t style, ...) {
  std::va_list arguments;
  va_start(arguments, style);
  const std::string formatted = format_table_text(text, arguments);
  va_end(arguments);
  return show(owner, formatted, caption, style);
}

// The text skips format_table_text, so percent signs in it appear as they are.
int literal_box(winenv::window_handle owner, std::string_view text, string_id caption, std::uint32_t style) {
  return show(owner, std::string(text), caption, style);
}

void show_error(std::uint32_t text, ...) {
  std::va_list arguments;
  va_start(arguments, text);
  const std::string formatted = format_table_text(static_cast<string_id>(text), arguments);
  va_end(arguments);
  log_text("%s\r\n", formatted.c_str());
  show(winenv::no_window, formatted, text_error, winenv::mb_iconerror);
}

}  // namespace rvputil
