// The message writer of nuvixmergelog: every message goes through it to the
// console (standard error, CR LF) or to the command's log file (appended,
// CR LF; after one failed write the log is left alone).
#pragma once

#include <string>
#include <vector>

namespace mergelog {

enum class target { none, console, log };

// The log file path (empty: no log file).
void set_log_file(const std::string& path);
const std::string& log_file();

// Writes a message, each "%s" replaced by the next argument.
void write_message(const std::string& text, const std::vector<std::string>& arguments, target where);
// To the console and to the log.
void write_console_and_log(const std::string& text, const std::vector<std::string>& arguments = {});
void write_log(const std::string& text, const std::vector<std::string>& arguments = {});
// To standard output, ended by a line feed.
void write_stdout(const std::string& text);

// The usage text (five lines), its lines separated by `line_break`.
std::string usage_text(const std::string& line_break);
// The usage text to the console.
void write_usage();

}  // namespace mergelog
