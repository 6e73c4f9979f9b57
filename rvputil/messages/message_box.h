// The message boxes of the program, on the process's user interface
// (winenv/user_interface.h). Texts and captions come from the string table;
// a text is formatted with printf rules and the arguments given.
#pragma once

#include <cstdint>
#include <string_view>

#include "string_table.h"
#include "winenv/user_interface.h"

namespace rvputil {

// Shows the formatted text and also writes it, followed by CR LF, to the run
// log. Returns the button pressed.
int error_box(winenv::window_handle owner, string_id text, string_id caption, std::uint32_t style, ...);

// As error_box, without the log line.
int question_box(winenv::window_handle owner, string_id text, string_id caption, std::uint32_t style, ...);

// Shows a given text under a caption of the table, without a log line.
int literal_box(winenv::window_handle owner, std::string_view text, string_id caption, std::uint32_t style);

// The usual error: text (a string_id) formatted, caption "Error", error
// icon, logged. The id is a plain number here because it precedes the "...".
void show_error(std::uint32_t text, ...);

}  // namespace rvputil
