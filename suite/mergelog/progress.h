// A one-line progress display on standard error for long runs: files
// merged, records and bytes so far, then the writing of the output. Shown
// only when standard error is a terminal, and only once a run has taken a
// second, so redirected output and short runs look exactly as without it.
#pragma once

#include <chrono>
#include <cstdint>

namespace mergelog {

// Turns the display on when standard error is a terminal; nothing is shown
// before `quiet` has passed, and the line is redrawn at most once per
// `redraw`.
void progress_start(std::chrono::milliseconds quiet = std::chrono::seconds(1),
                    std::chrono::milliseconds redraw = std::chrono::milliseconds(200));
// A merged file of `bytes` was read to its end.
void progress_file_done(std::uint64_t bytes);
// Records so far and bytes read of the file being merged (cheap: the
// display is redrawn at most a few times a second).
void progress_merging(std::uint64_t records, std::uint64_t file_bytes_read);
// Records merged so far, those of files read while the output is written
// included.
void progress_records(std::uint64_t records);
// The output is being written, then how far it got.
void progress_writing();
void progress_written(std::uint64_t bytes);
// Removes the line, before any message goes to standard error.
void progress_clear();

}  // namespace mergelog
