// The standard streams as the console sees them: whether a stream is a
// console (a terminal) or redirected to a file or a pipe.
#pragma once

namespace winenv {

enum class standard_stream { input, output, error };

// True when the stream is a console; false for files, pipes and closed
// streams. Sets no error.
bool is_console(standard_stream stream);

}  // namespace winenv
