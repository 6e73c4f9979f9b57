/*
 * Keeps the counters of a run in one shared state and draws them as a single line that overwrites
 * itself on standard error. progress_start must come first, because it resets the state and
 * decides whether the display is enabled; until then the update calls return at once. Each update
 * stores its number and then calls draw, which decides whether it is time to show anything.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>

#include "winenv/console.h"

namespace mergelog {
namespace {

using clock = std::chrono::steady_clock;

struct display {
  bool enabled = false;
  bool shown = false;
  clock::time_point started;
  clock::duration quiet{};
  clock::duration redraw{};
  clock::time_point last_drawn;
  std::uint64_t files = 0;
  std::uint64_t records = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t completed_bytes = 0;
  std::uint64_t written = 0;
  bool writing = false;
};

display state;

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void draw() {
  const auto now = clock::now();
  // A skipped draw loses nothing, because the counters are already stored and the next draw shows
  // them.
  if (now - state.started < state.quiet || (state.shown && now - state.last_drawn < state.redraw)) {
    return;
  }
  state.last_drawn = now;
  state.shown = true;
  if (state.writing) {
    // The carriage return goes back to the start of the row, and the escape sequence erases what a
    // longer earlier line left behind.
    std::fprintf(stderr, "\rnuvixmergelog: %llu files merged, %llu records; %.1f MB of output written\033[K",
                 static_cast<unsigned long long>(state.files), static_cast<unsigned long long>(state.records),
                 megabytes(state.written));
  } else {
    std::fprintf(stderr, "\rnuvixmergelog: %llu files merged, %llu records, %.1f MB read\033[K",
                 static_cast<unsigned long long>(state.files), static_cast<unsigned long long>(state.records),
                 megabytes(state.bytes_read));
  }
  std::fflush(stderr);
}

}  // namespace

void progress_start(std::chrono::milliseconds quiet, std::chrono::milliseconds redraw) {
  state = display{};
  state.enabled = winenv::is_console(winenv::standard_stream::error);
  state.started = clock::now();
  state.quiet = quiet;
  state.redraw = redraw;
}

void progress_file_done(std::uint64_t bytes) {
  if (!state.enabled) return;
  ++state.files;
  state.completed_bytes += bytes;
  // The file's full size replaces its partial count: after 1 MB reported by progress_merging,
  // finishing a 3 MB file adds 3 MB, not 4.
  state.bytes_read = state.completed_bytes;
  draw();
}

void progress_merging(std::uint64_t records, std::uint64_t file_bytes_read) {
  if (!state.enabled) return;
  state.records = records;
  state.bytes_read = state.completed_bytes + file_bytes_read;
  draw();
}

void progress_records(std::uint64_t records) {
  if (!state.enabled) return;
  state.records = records;
  draw();
}

void progress_writing() {
  if (!state.enabled) return;
  state.writing = true;
  draw();
}

void progress_written(std::uint64_t bytes) {
  if (!state.enabled) return;
  state.written = bytes;
  draw();
}

void progress_clear() {
  if (!state.shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  // With the line gone, the next draw need not wait for the redraw interval.
  state.shown = false;
}

}  // namespace mergelog
