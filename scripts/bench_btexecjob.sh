#!/usr/bin/env bash
# How fast btexecjob relays a Java application's output, beside the same
# application writing straight to /dev/null, in one run.
#
#   scripts/bench_btexecjob.sh [megabytes (200)] [rounds (5)] [stderr share in percent (0)]
#
# Installs the build into a fresh sandbox, starts a btserver there and runs,
# alternating in each round:
#   direct      java -cp jobs Emit MB > /dev/null
#   btexecjob   btexecjob bench -cp jobs Emit MB > /dev/null   (through btserver)
#   | cat       java -cp jobs Emit MB | cat > /dev/null   (the reference for any
#               relay: the application writing into an ordinary 64 KB pipe that
#               another process empties)
# Emit writes MB megabytes of numbered text lines through a BufferedOutputStream
# of 8 KB (the Java default), the given share of them to standard error.
# Before timing it checks that both ways give the same bytes on each stream.
# Prints the median wall times and their ratios (direct / btexecjob: 1.0 means
# the relay costs nothing; direct / | cat: what a bare pipe gives), and the
# median CPU of each way (for btexecjob:
# the command, the server and the application). Needs a build (cmake
# --build --preset default), java, javac, bc and /usr/bin/time (Debian's
# 'time'). Not part of the tests: figures depend on the machine and its
# load, so compare only the figures of one run.
set -euo pipefail

megabytes=${1:-200}
rounds=${2:-5}
share=${3:-0}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
for tool in java javac cmake bc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (/usr/bin/time is Debian's 'time')" >&2; exit 1; }
done
[[ -x $build/batch/btexecjob ]] || { echo "missing $build/batch/btexecjob (build first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/btexecjob-bench.XXXXXX")
prefix=$work/prefix
export WINENV_ROOT=$work/root
mkdir -p "$WINENV_ROOT" "$work/jobs"
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/share/velmora/setup-registry" "$prefix" >/dev/null

cat > "$work/jobs/Emit.java" <<'JAVA'
import java.io.*;

// Writes MB megabytes of numbered lines (whole lines: a little more), SHARE
// percent of them to stderr.
public class Emit {
  public static void main(String[] args) throws IOException {
    long total = Long.parseLong(args[0]) * 1024 * 1024;
    int share = args.length > 1 ? Integer.parseInt(args[1]) : 0;
    OutputStream out = new BufferedOutputStream(new FileOutputStream(FileDescriptor.out), 8192);
    OutputStream err = new BufferedOutputStream(new FileOutputStream(FileDescriptor.err), 8192);
    byte[] line = "record 0000000000 of the nightly batch: status ok, amount 0000000000 EUR\n".getBytes();
    long written = 0;
    for (long n = 0; written < total; ++n) {
      long v = n;
      for (int i = 16; i >= 7; --i) { line[i] = (byte) ('0' + v % 10); v /= 10; }
      v = n * 37;
      for (int i = 67; i >= 58; --i) { line[i] = (byte) ('0' + v % 10); v /= 10; }
      (n % 100 < share ? err : out).write(line);
      written += line.length;
    }
    out.flush();
    err.flush();
  }
}
JAVA
javac -d "$work/jobs" "$work/jobs/Emit.java"

bin=$prefix/appserver/client/bin
"$bin/btserver" bench 2>"$work/btserver.log" &
server_pid=$!
for _ in $(seq 100); do grep -q running "$work/btserver.log" 2>/dev/null && break; sleep 0.1; done
cd "$work"

direct=(java -cp jobs Emit "$megabytes" "$share")
relayed=("$bin/btexecjob" bench -cp jobs Emit "$megabytes" "$share")
direct() { "${direct[@]}"; }
relayed() { "${relayed[@]}"; }
piped=(bash -c 'java -cp jobs Emit "$0" "$1" | cat' "$megabytes" "$share")

# Same bytes on each stream (the relay's own start and stop lines are on
# standard output, so they are taken off its first and last line).
check() {
  local which=$1
  local a b
  if [[ $which == out ]]; then
    a=$(direct 2>/dev/null | sha256sum)
    b=$(relayed 2>/dev/null | sed '1{/^ZVBT55018-I /d};${/^ZVBT55019-I /d}' | sha256sum)
  else
    a=$(direct 2>&1 >/dev/null | sha256sum)
    b=$(relayed 2>&1 >/dev/null | sha256sum)
  fi
  [[ $a == "$b" ]] || { echo "standard $which differs: $a against $b" >&2; exit 1; }
}
check out
[[ $share -gt 0 ]] && check err

# CPU seconds of the server with the applications it has run (its own
# threads and its waited-for children).
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15 + $16 + $17) / hz }' "/proc/$server_pid/stat"; }

# Runs a command with its output thrown away: "elapsed cpu" in seconds,
# the CPU counting the server's share (none for the direct run).
measure() {
  local start end srv0 srv1
  srv0=$(server_cpu); start=$(date +%s.%N)
  /usr/bin/time -o "$work/cpu" -f '%U %S' "$@" >/dev/null 2>&1
  end=$(date +%s.%N); srv1=$(server_cpu)
  echo "$(echo "$end - $start" | bc -l) $(awk -v s="$srv1 - $srv0" '{ split(s, d, " - "); print $1 + $2 + d[1] - d[2] }' "$work/cpu")"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

direct_times=(); direct_cpu=(); relayed_times=(); relayed_cpu=(); piped_times=(); piped_cpu=()
for round in $(seq "$rounds"); do
  read -r wall cpu < <(measure "${direct[@]}")
  direct_times+=("$wall"); direct_cpu+=("$cpu")
  read -r wall cpu < <(measure "${relayed[@]}")
  relayed_times+=("$wall"); relayed_cpu+=("$cpu")
  read -r wall cpu < <(measure "${piped[@]}")
  piped_times+=("$wall"); piped_cpu+=("$cpu")
  printf 'round %d: direct %.3f s (CPU %.2f s), btexecjob %.3f s (CPU %.2f s, server and java included), | cat %.3f s (CPU %.2f s)\n' \
    "$round" "${direct_times[-1]}" "${direct_cpu[-1]}" "${relayed_times[-1]}" "${relayed_cpu[-1]}" "${piped_times[-1]}" \
    "${piped_cpu[-1]}"
done
d=$(printf '%s\n' "${direct_times[@]}" | median)
r=$(printf '%s\n' "${relayed_times[@]}" | median)
dc=$(printf '%s\n' "${direct_cpu[@]}" | median)
rc=$(printf '%s\n' "${relayed_cpu[@]}" | median)
p=$(printf '%s\n' "${piped_times[@]}" | median)
pc=$(printf '%s\n' "${piped_cpu[@]}" | median)
printf '%d MB (%d%% to stderr), median of %d rounds, load %s:\n' "$megabytes" "$share" "$rounds" "$(cut -d' ' -f1 /proc/loadavg)"
printf '  direct to /dev/null %.3f s, btexecjob %.3f s: ratio %.2f\n' "$d" "$r" "$(echo "$d / $r" | bc -l)"
printf '  direct through | cat %.3f s: ratio %.2f (btexecjob / | cat: %.2f)\n' "$p" "$(echo "$d / $p" | bc -l)" \
  "$(echo "$r / $p" | bc -l)"
printf '  CPU: direct %.2f s, btexecjob with server and java %.2f s, | cat %.2f s\n' "$dc" "$rc" "$pc"
