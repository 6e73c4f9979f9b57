// Speed of the merge sort on the inputs a merge produces (a few long sorted
// runs one after the other) and on random input, in memory and through disk
// runs. Run: build/suite/mergelog/nuvixmergelog_sort_benchmark
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "sort.h"
#include "winenv/path.h"

namespace {

// The fixed seed gives the same lines on each call, so the two kinds of input differ only in
// order. The index i keeps each line unique.
std::string make_input(bool runs, std::size_t lines) {
  std::mt19937 random(42);
  std::vector<std::string> all;
  for (std::size_t i = 0; i < lines; ++i) {
    char text[128];
    std::snprintf(text, sizeof text, "2025/05/06\t%02d:%02d:%02d.%03d\t0100\tfile%02zu.log\t%04zu\tsome log text here",
                  static_cast<int>(random() % 24), static_cast<int>(random() % 60), static_cast<int>(random() % 60),
                  static_cast<int>(random() % 1000), i % 16, i);
    all.emplace_back(text);
  }
  if (runs) {
    // With 200000 lines each of the 16 runs holds 12500. A count that 16 does not divide leaves
    // its last lines outside the runs, unsorted.
    const std::size_t per_run = lines / 16;
    for (std::size_t r = 0; r < 16; ++r) {
      std::sort(all.begin() + static_cast<std::ptrdiff_t>(r * per_run),
                all.begin() + static_cast<std::ptrdiff_t>((r + 1) * per_run));
    }
  }
  // The flag prints as 0 or 1, so both random benchmarks use the same path; run() deletes the file
  // before the next one starts.
  const std::string path = std::filesystem::temp_directory_path() / ("sortbench-" + std::to_string(runs) + ".txt");
  std::ofstream out(path);
  for (const auto& line : all) out << line << "\r\n";
  return path;
}

void run(benchmark::State& state, bool runs, std::size_t budget) {
  const std::string input = make_input(runs, static_cast<std::size_t>(state.range(0)));
  const std::string output = input + ".sorted";
  for (auto _ : state) {
    if (!mergelog::sort_file(winenv::to_windows_path(input), winenv::to_windows_path(output), budget)) {
      state.SkipWithError("sort failed");
    }
  }
  // The size is read while the input still exists, so this stays ahead of the removal.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(input)));
  std::filesystem::remove(input);
  std::filesystem::remove(output);
}

void concatenated_runs(benchmark::State& state) { run(state, true, mergelog::default_sort_budget); }
void random_lines(benchmark::State& state) { run(state, false, mergelog::default_sort_budget); }
// A line takes about 66 bytes with its CR LF, so 200000 lines come to some 13 MB, well over this 4
// MiB budget.
void random_lines_through_disk(benchmark::State& state) { run(state, false, 4 << 20); }

BENCHMARK(concatenated_runs)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(random_lines)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(random_lines_through_disk)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
