#!/usr/bin/env bash
# Fuzzes the parsers: scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the fuzz targets (preset "fuzz", clang, folder build-fuzz/) and runs
# each TARGET (default: all) for SECONDS (default 60) on its seeds
# (fuzz/corpus/<target>) and on the corpus earlier runs grew, which is kept
# in build-fuzz/corpus/<target>. An input that crashes, hangs or breaks a
# property is saved in build-fuzz/crashes/<target>/; the script then ends
# with status 1. Copy such an input into fuzz/regressions/<target>/ once the
# fault is fixed: the normal tests replay it from then on.
#
# FUZZ_JOBS=N runs N fuzzing processes per target (default 1; their logs
# go to build-fuzz/fuzz-<n>.log). FUZZ_SEED=N starts libFuzzer's random
# choices from N. FUZZ_RUNS=N runs N inputs per target instead of a time,
# from the seeds alone (the grown corpus is left out): with a seed as well,
# the run takes the same path on every machine, so what CI finds is found
# again here by the same command.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: the time must be a number of seconds, not '$seconds'" >&2; exit 2; }

bash scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_all

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for folder in fuzz/corpus/*/; do targets+=("$(basename "$folder")"); done
fi

options=()
[[ -n "${FUZZ_JOBS:-}" ]] && options=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS")
[[ -n "${FUZZ_SEED:-}" ]] && options+=(-seed="$FUZZ_SEED")
if [[ -n "${FUZZ_RUNS:-}" ]]; then
  [[ "$FUZZ_RUNS" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: FUZZ_RUNS must be a number, not '$FUZZ_RUNS'" >&2; exit 2; }
  options+=(-runs="$FUZZ_RUNS")
else
  options+=(-max_total_time="$seconds")
fi

failed=()
for target in "${targets[@]}"; do
  binary=build-fuzz/fuzz/fuzz_$target
  [[ -x "$binary" ]] || { echo "fuzz.sh: no fuzz target '$target'" >&2; exit 2; }
  kept=build-fuzz/corpus/$target
  if [[ -n "${FUZZ_RUNS:-}" ]]; then
    kept=build-fuzz/fresh-corpus/$target
    rm -rf "$kept"
  fi
  crashes=build-fuzz/crashes/$target
  mkdir -p "$kept" "$crashes"
  if [[ -n "${FUZZ_RUNS:-}" ]]; then echo "== $target: $FUZZ_RUNS runs"; else echo "== $target: ${seconds}s"; fi
  # Output of the parsers is closed (-close_fd_mask=3); libFuzzer and the
  # sanitizers still report on the original standard error.
  # Without address randomization the addresses the comparisons feed into
  # the mutation dictionary are the same on each run, which keeps a seeded
  # run repeatable.
  if ! setarch "$(uname -m)" -R "$binary" "$kept" "fuzz/corpus/$target" -timeout=10 -rss_limit_mb=2048 \
      -max_len=16384 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$crashes/" \
      "${options[@]}" 2>&1 | tail -n 40; then
    failed+=("$target")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz.sh: faults found by: ${failed[*]} (inputs in build-fuzz/crashes/)" >&2
  exit 1
fi
echo "fuzz.sh: no fault found in ${#targets[@]} targets"
