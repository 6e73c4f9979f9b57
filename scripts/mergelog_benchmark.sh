#!/usr/bin/env bash
# Times nuvixmergelog against GNU sort on generated logs.
#
#   scripts/mergelog_benchmark.sh [megabytes of logs (1024)] [rounds (3)] [work folder]
#
# Generates eight logs of three time-stamp formats (application logs with
# stack traces, syslog, web access logs) whose records interleave in time,
# then runs, alternating in each round:
#   nuvixmergelog        the whole merge run
#   sort work            LC_ALL=C sort of the run's work file (the records of
#                        each log one after the other, as a plain merge writes them)
#   sort -S 256M work    the same with a 256 MB buffer
#   sort -m pieces       LC_ALL=C sort -m of the per-log pieces of the work file
#   cat                  cat of the logs
#   nuvixmergelog .gz    the whole merge run on the same logs gzip-compressed
#                        (under their own names, so the output is the same)
#   zcat .gz             zcat of the compressed logs
# checks that every output is the same, and prints the median times, peak
# memory and the ratios. LATE=1 makes one access log record in ten up to
# three seconds late (out of order in its file), as real access logs are. Needs a build (cmake --build --preset default) and
# about 5.5 times the log size on disk; everything is removed at the end
# (KEEP=1 keeps it).
set -euo pipefail

size=${1:-1024}
rounds=${2:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
generate=$build/suite/mergelog/nuvixmergelog_generate_logs
merge=$build/suite/mergelog/nuvixmergelog
for tool in "$generate" "$merge" /usr/bin/time; do
  [[ -x $tool ]] || { echo "missing $tool (build first; /usr/bin/time is Debian's 'time')" >&2; exit 1; }
done
dir=${3:-$(mktemp -d "${TMPDIR:-/tmp}/mergelog-benchmark.XXXXXX")}
mkdir -p "$dir/logs" "$dir/root"
dir=$(cd "$dir" && pwd)
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$dir"' EXIT
export WINENV_ROOT=$dir/root LC_ALL=C

echo "Generating ${size} MB of logs in $dir/logs"
"$generate" "$dir/logs" "$size" 20261216 "$([[ ${LATE:-0} == 1 ]] && echo late || echo in-order)"
logs=(app1.log app2.log app3.log messages daemon.log kern.log access.log ssl_access.log)
arguments=(/logconfs "Z:$dir/logs/bench_mergelog.conf" /dateconf "Z:$dir/logs/dateformat.conf"
  /file "Z:$dir/out.txt" /timerange 2025/01/01/00:00:00)

echo "Compressing the logs with gzip (default level) into $dir/gz"
mkdir -p "$dir/gz"
for log in "${logs[@]}"; do gzip -c "$dir/logs/$log" >"$dir/gz/$log" & done
wait
sed "s|Z:$dir/logs/|Z:$dir/gz/|" "$dir/logs/bench_mergelog.conf" >"$dir/gz/bench_mergelog.conf"
echo "Compressed: $(cat "$dir"/gz/*.log "$dir/gz/messages" | wc -c) bytes of $(cat "$dir"/logs/*.log "$dir/logs/messages" | wc -c)"
gz_arguments=(/logconfs "Z:$dir/gz/bench_mergelog.conf" /dateconf "Z:$dir/logs/dateformat.conf"
  /file "Z:$dir/out_gz.txt" /timerange 2025/01/01/00:00:00)

echo "Preparing the anchors' inputs: the work file and its per-log pieces"
NUVIXMERGELOG_KEEP_WORK_FILE=1 "$merge" "${arguments[@]}" >/dev/null
mkdir -p "$dir/pieces"
awk -F'\t' -v folder="$dir/pieces" '{ print > (folder "/" $4) }' "$dir/out.txt_temp.kept"
rm -f "$dir/out.txt_temp.kept"
for log in "${logs[@]}"; do sort -o "$dir/pieces/$log" "$dir/pieces/$log"; done
(cd "$dir/pieces" && cat "${logs[@]}") >"$dir/work.txt"

# name, then the command; /usr/bin/time appends "wall user sys peak-KB".
names=("nuvixmergelog" "sort work" "sort -S 256M work" "sort -m pieces" "cat" "nuvixmergelog .gz" "zcat .gz")
run() {
  case $1 in
    0) "$merge" "${arguments[@]}" >/dev/null ;;
    1) sort -o "$dir/sorted.txt" "$dir/work.txt" ;;
    2) sort -S 256M -o "$dir/sorted256.txt" "$dir/work.txt" ;;
    3) (cd "$dir/pieces" && sort -m -o "$dir/merged.txt" "${logs[@]}") ;;
    4) (cd "$dir/logs" && cat "${logs[@]}") >/dev/null ;;
    5) "$merge" "${gz_arguments[@]}" >/dev/null ;;
    6) (cd "$dir/gz" && zcat "${logs[@]}") >/dev/null ;;
  esac
}
export -f run
export merge dir
declare -A times
for ((round = 1; round <= rounds; round++)); do
  for i in 0 1 2 3 4 5 6; do
    sync
    measured=$( { /usr/bin/time -f "%e %U %S %M" bash -c "$(declare -p arguments gz_arguments logs); run $i" ; } 2>&1 >/dev/null | tail -1)
    times[$i]+="$measured;"
    printf 'round %d  %-18s %s\n' "$round" "${names[$i]}" "$measured"
  done
done

for other in sorted.txt sorted256.txt merged.txt out_gz.txt; do
  cmp "$dir/out.txt" "$dir/$other" || { echo "OUTPUTS DIFFER: out.txt and $other" >&2; exit 1; }
done
echo "All outputs are identical ($(stat -c %s "$dir/out.txt") bytes, $(wc -l <"$dir/out.txt") records)."

# Median of one column (1 wall, 2 user, 3 sys, 4 peak KB) over the rounds.
median() { tr ';' '\n' <<<"${times[$1]}" | grep . | awk -v c="$2" '{ print $c }' | sort -g |
  awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '\n%-20s %9s %9s %9s %10s   (medians of %d rounds, %s MB of logs)\n' what wall user sys "peak MB" "$rounds" "$size"
declare -a wall
for i in 0 1 2 3 4 5 6; do
  wall[$i]=$(median "$i" 1)
  printf '%-20s %8ss %8ss %8ss %10.0f\n' "${names[$i]}" "${wall[$i]}" "$(median "$i" 2)" "$(median "$i" 3)" \
    "$(awk -v k="$(median "$i" 4)" 'BEGIN { print k / 1024 }')"
done
awk -v m="${wall[0]}" -v s="${wall[1]}" -v s256="${wall[2]}" -v sm="${wall[3]}" -v c="${wall[4]}" \
  -v g="${wall[5]}" -v z="${wall[6]}" 'BEGIN {
  printf "\nnuvixmergelog / sort of the work file:        %.2f\n", m / s
  printf "nuvixmergelog / sort -S 256M of the work file: %.2f\n", m / s256
  printf "nuvixmergelog / (cat + sort -m of the pieces):  %.2f\n", m / (c + sm)
  printf "nuvixmergelog .gz / nuvixmergelog plain:       %.2f\n", g / m
  printf "nuvixmergelog .gz / zcat of the .gz logs:      %.2f\n", g / z
  printf "nuvixmergelog .gz - plain, against zcat:       %.2fs against %.2fs\n", g - m, z
}'
