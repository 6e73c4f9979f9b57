/*
 * Formats a catalogue message into one line and sends it to the console, to a bound log, or to
 * both. The print routines show the line first and then pass it to put_to_log, which splits it
 * into ID and text. Log functions and instances sit in one shared binding, and until that is
 * filled the log step does nothing. The error reports build on rti_print_message.
 */
#include "message.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "catalogue.h"
#include "settings.h"
#include "winenv/error.h"

namespace batch {
namespace {

constexpr std::size_t log_text_limit = 4095;
constexpr std::size_t id_length = 11;

// Formats in two passes, one to measure and one to write. Measuring uses up a va_list, so it works
// on a copy. An empty result or a formatting error gives an empty string.
std::string format_arguments(const char* format, std::va_list arguments) {
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

// Puts ID and text into one log; a failed put is shown at once on standard
// error (not through the routines, which would log again).
int put_to_log(void* instance, const std::string& line, const char* details) {
  const message_log_binding& logs = rti_message_logs();
  if (instance == nullptr || logs.put == nullptr) return 0;
  const std::string id = line.substr(0, id_length);
  // The split goes by position: in "ZVBT55010-E Batch server srv1 was not found." the ID is
  // characters 0 to 10, the blank at 11 is dropped and the text starts at 12.
  std::string text = line.size() > id_length + 1 ? line.substr(id_length + 1) : std::string();
  if (text.size() > log_text_limit) text.resize(log_text_limit);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const int result = logs.put(instance, id.c_str(), text.c_str());
  if (result != 0) {
    const std::uint32_t code = logs.last_error != nullptr ? logs.last_error() : 0;
    // The mask keeps the low 24 bits, so 0x7F000005 is shown as 5.
    std::fprintf(stderr, msg::log_output_failed, details, static_cast<int>(code & 0xFFFFFFu));
    std::fflush(stderr);
  }
  return result;
}

int show(std::FILE* stream, const std::string& line) {
  // Callers log after this returns, so a silenced message still reaches the log.
  if (stream != stderr && !rti_get_batch_log_stdout_enabled()) return 0;
  const std::size_t written = std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
  return static_cast<int>(written);
}

}  // namespace

void (*rti_memory_shortage_audit_hook)() = nullptr;

message_log_binding& rti_message_logs() {
  static message_log_binding logs;
  return logs;
}

int rti_print_message(std::FILE* stream, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const std::string line = format_arguments(format, arguments);
  va_end(arguments);
  const int shown = show(stream, line);
  put_to_log(rti_message_logs().message_instance, line, "btbatchlog(383)");
  return shown;
}

int rti_log_maintenance(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const std::string line = format_arguments(format, arguments);
  va_end(arguments);
  return put_to_log(rti_message_logs().maintenance_instance, line, "btbatchlog(458)");
}

int rti_print_message_text(std::FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  if (line.size() > 4096) line.resize(4096);
  const int shown = show(stream, line);
  put_to_log(rti_message_logs().message_instance, line, "btbatchlog(383)");
  return shown;
}

std::string rti_format_system_error() {
  std::string text = winenv::format_message(winenv::last_error()).value_or("");
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

void rti_report_system_call(const char* name, std::uint32_t error, int line, const char* at) {
  rti_print_message(stderr, msg::system_call_error, name, static_cast<int>(error), line, at);
}

void rti_report_internal_function(const char* name, int code) {
  rti_print_message(stderr, msg::internal_function_error, name, code);
}

void rti_memory_shortage(const char* place) {
  // Saved first, because the hook and the printing may change errno before it is reported.
  const int error = errno;
  if (rti_memory_shortage_audit_hook != nullptr) rti_memory_shortage_audit_hook();
  rti_print_message(stderr, msg::memory_shortage, place, error);
  std::fflush(nullptr);
  // _Exit runs no exit handlers or static destructors and need not flush streams, hence the flush
  // before it.
  std::_Exit(1);
}

void* rti_alloc(std::size_t size, const char* place) {
  // calloc may return null for size 0, which would be taken for a shortage, so at least one byte
  // is requested.
  void* memory = std::calloc(1, size == 0 ? 1 : size);
  if (memory == nullptr) rti_memory_shortage(place);
  return memory;
}

}  // namespace batch
