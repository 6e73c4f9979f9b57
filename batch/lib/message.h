// Catalogue message output of the batch commands and their three error
// conventions (memory shortage, failed system call, failed internal
// function).
//
// Every message reaches the console according to its stream (standard error
// always; standard output unless batch.log.stdout.enabled is false) and, once
// the command logs are open, the message log as ID and text. The logs are
// reached through rti_message_logs(), which stays empty until they are opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace batch {

// The command logs as the output routines see them. put returns 0 or the
// trace library's error code; last_error gives the library's detail code.
struct message_log_binding {
  int (*put)(void* instance, const char* message_id, const char* text) = nullptr;
  std::uint32_t (*last_error)() = nullptr;
  void* message_instance = nullptr;      // btmessage
  void* maintenance_instance = nullptr;  // btmaintenance
};
message_log_binding& rti_message_logs();

// Writes the memory-shortage audit record; set once the audit log is bound.
extern void (*rti_memory_shortage_audit_hook)();

// Shows and logs a catalogue message; returns the number of characters
// written to the console (0 when nothing was shown).
int rti_print_message(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes a catalogue message to the maintenance log only; 0 or the library's
// error code.
int rti_log_maintenance(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows a message that arrived as text (from the batch server): the console
// line is the text and a newline, the log gets its ID and the rest, and a
// percent sign has no formatting meaning.
int rti_print_message_text(std::FILE* stream, const std::string& text);

// The system's text for the thread's last Windows error, with every CR and
// LF replaced by a blank.
std::string rti_format_system_error();

// ZVBT40062-E with the call's name, error code, line and place.
void rti_report_system_call(const char* name, std::uint32_t error, int line, const char* at);
// ZVBT40016-E with the operation's name and a code.
void rti_report_internal_function(const char* name, int code);
// The memory-shortage convention: audit record, ZVBT40017-E, exit status 1.
[[noreturn]] void rti_memory_shortage(const char* place);

// Allocates zero-filled memory or takes the memory-shortage path.
void* rti_alloc(std::size_t size, const char* place);

}  // namespace batch
