#!/usr/bin/env bash
# Measures pmxconfigedit on generated configurations of 10 000, 100 000 and
# 1 000 000 lines with instruction files of 1, 10 000 and 100 000 mixed
# views and edits, and Augeas (augtool with its httpd lens) doing the one
# edit on the same files. Each run works on a fresh copy of the file; the
# runs are alternated over ROUNDS rounds and the median is shown, with the
# peak memory (maximum resident set) of the run.
#
#   scripts/bench/pmxconfigedit.sh            (uses the build in ./build)
#   PREFIX=/opt/velmora scripts/bench/pmxconfigedit.sh
#
# ROUNDS (default 3), AUGEAS_MAX_LINES (default 100000: Augeas takes
# minutes there; 1000000 is left out unless asked for).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
rounds=${ROUNDS:-3}
augeas_max=${AUGEAS_MAX_LINES:-100000}

# Its own dependencies: Augeas's tools and lenses, GNU time, Python.
missing=()
command -v augtool >/dev/null || missing+=(augeas-tools augeas-lenses)
[[ -x /usr/bin/time ]] || missing+=(time)
command -v python3 >/dev/null || missing+=(python3)
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages. Run as root: apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=${PREFIX:-}
if [[ -z "$prefix" ]]; then
  prefix=$work/prefix
  cmake --install "$top/build" --prefix "$prefix" >/dev/null
fi
program=$prefix/webserver/admin/bin/pmxconfigedit
conf=$prefix/webserver/conf/rovedo.conf
mkdir -p "$work/root" "$work/run" "$work/augeas"

sizes=(10000 100000 1000000)
counts=(1 10000 100000)
for lines in "${sizes[@]}"; do python3 "$here/generate.py" conf "$lines" 1 >"$work/conf.$lines"; done
printf -- '-edit\nTimeout=\n30\n' >"$work/in.1"
for count in "${counts[@]:1}"; do python3 "$here/generate.py" instructions "$count" 2 >"$work/in.$count"; done
cat >"$work/edit.aug" <<'AUG'
set /augeas/load/Httpd/lens Httpd.lns
set /augeas/load/Httpd/incl /rovedo.conf
load
set /files/rovedo.conf/directive[.='Timeout'][last()]/arg 30
save
AUG

# measure KEY COMMAND...: appends "seconds peak_kb" to $work/times.KEY
measure() {
  local key=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    exit 1
  }
  cat "$work/time" >>"$work/times.$key"
}

for ((round = 1; round <= rounds; round++)); do
  for lines in "${sizes[@]}"; do
    for count in "${counts[@]}"; do
      cp "$work/conf.$lines" "$conf"
      rm -f "$conf.bak"
      cp "$work/in.$count" "$work/run/in.txt"
      (cd "$work/run" && export WINENV_ROOT="$work/root" && measure "pmx.$lines.$count" "$program" VelmoraWebServer in.txt)
    done
    if ((lines <= augeas_max)); then
      cp "$work/conf.$lines" "$work/augeas/rovedo.conf"
      measure "augeas.$lines" augtool -r "$work/augeas" -A -f "$work/edit.aug"
      grep -q '^Timeout 30$' "$work/augeas/rovedo.conf" || { echo "Augeas made no edit" >&2; exit 1; }
    fi
  done
done

median() {  # median FILE FIELD
  sort -n -k"$2" "$1" | awk -v f="$2" '{v[NR] = $f} END {print v[int((NR + 1) / 2)]}'
}

printf '%-9s %-12s %-10s %-9s %-10s %-11s %-10s %s\n' lines instructions "time s" "peak MB" "peak/file" \
  "augeas s" "augeas MB" "augeas/pmxconfigedit"
for lines in "${sizes[@]}"; do
  size=$(stat -c %s "$work/conf.$lines")
  for count in "${counts[@]}"; do
    seconds=$(median "$work/times.pmx.$lines.$count" 1)
    peak=$(median "$work/times.pmx.$lines.$count" 2)
    augeas_seconds=- augeas_peak=- ratio=-
    if [[ $count -eq 1 && -e "$work/times.augeas.$lines" ]]; then
      augeas_seconds=$(median "$work/times.augeas.$lines" 1)
      augeas_peak=$(awk -v k="$(median "$work/times.augeas.$lines" 2)" 'BEGIN {printf "%.0f", k / 1024}')
      ratio=$(awk -v a="$augeas_seconds" -v p="$seconds" 'BEGIN {printf "%.0fx", a / (p > 0 ? p : 0.005)}')
    fi
    printf '%-9s %-12s %-10s %-9s %-10s %-11s %-10s %s\n' "$lines" "$count" "$seconds" \
      "$(awk -v k="$peak" 'BEGIN {printf "%.0f", k / 1024}')" \
      "$(awk -v k="$peak" -v s="$size" 'BEGIN {printf "%.1f", k * 1024 / s}')" \
      "$augeas_seconds" "$augeas_peak" "$ratio"
  done
done
echo "(file sizes: $(for l in "${sizes[@]}"; do printf '%s lines %s MB; ' "$l" \
  "$(awk -v s="$(stat -c %s "$work/conf.$l")" 'BEGIN {printf "%.1f", s / 1048576}')"; done))"
