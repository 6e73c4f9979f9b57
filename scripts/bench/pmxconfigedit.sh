#!/usr/bin/env bash
# Measures pmxconfigedit on generated configurations of 10 000, 100 000 and
# 1 000 000 lines with instruction files of 1, 10 000 and 100 000 mixed
# views and edits, and Augeas (augtool with its httpd lens) doing the one
# edit on the same files. Each run works on a fresh copy of the file; the
# runs are alternated over ROUNDS rounds and the median is shown, with the
# peak memory (maximum resident set) of the run.
#
# Then a server of many sites: 100 000 lines holding some 4 300 virtual
# hosts, each with its own top-level Listen and CustomLog, given 15 000
# instructions (about 9 800 edits and 100 deletes by name and value, 5 000
# views returning some 1.5 M lines); shown with its CPU time (user + sys),
# which other work on the machine disturbs less than the elapsed time.
#
#   scripts/bench/pmxconfigedit.sh            (uses the build in ./build)
#   PREFIX=/opt/velmora scripts/bench/pmxconfigedit.sh
#
# ROUNDS (default 3), AUGEAS_MAX_LINES (default 100000: Augeas takes
# minutes there; 1000000 is left out unless asked for), SHAPES (default
# "sizes sites": either one alone measures only that part).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
rounds=${ROUNDS:-3}
augeas_max=${AUGEAS_MAX_LINES:-100000}
shapes=${SHAPES:-sizes sites}

# Its own dependencies: Augeas's tools and lenses (for the sizes), GNU
# time, Python.
missing=()
if [[ " $shapes " == *" sizes "* ]]; then
  command -v augtool >/dev/null || missing+=(augeas-tools augeas-lenses)
fi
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
[[ " $shapes " == *" sizes "* ]] || sizes=()
site_lines=100000
site_count=15000
if [[ " $shapes " == *" sites "* ]]; then
  python3 "$here/generate.py" sites "$site_lines" 1 >"$work/sites.conf"
  sites=$(grep -c '^<VirtualHost' "$work/sites.conf")
  python3 "$here/generate.py" site-instructions "$site_count" 2 "$sites" >"$work/sites.in"
fi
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

# measure KEY COMMAND...: appends "seconds peak_kb cpu_seconds" to $work/times.KEY
measure() {
  local key=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    exit 1
  }
  awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}' "$work/time" >>"$work/times.$key"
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
  if [[ -e "$work/sites.conf" ]]; then
    cp "$work/sites.conf" "$conf"
    rm -f "$conf.bak"
    cp "$work/sites.in" "$work/run/in.txt"
    (cd "$work/run" && export WINENV_ROOT="$work/root" && measure sites "$program" VelmoraWebServer in.txt)
  fi
done

median() {  # median FILE FIELD
  sort -n -k"$2" "$1" | awk -v f="$2" '{v[NR] = $f} END {print v[int((NR + 1) / 2)]}'
}

if [[ ${#sizes[@]} -gt 0 ]]; then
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
fi

if [[ -e "$work/times.sites" ]]; then
  section_count() {  # section_count KEYWORD: the lines of that section of the instructions
    awk -v k="$1" '$0 == k {on = 1; next} /^-(defaultadd|delete|edit|view)$/ {on = 0} on' "$work/sites.in" | wc -l
  }
  echo
  echo "many sites: $site_lines lines, $sites virtual hosts; $site_count instructions:" \
    "$(($(section_count -edit) / 2)) edits and $(section_count -delete) deletes by name and value," \
    "$(section_count -view) views returning $(wc -l <"$work/run/out.txt") lines"
  printf '%-10s %-10s %s\n' "CPU s" "time s" "peak MB"
  printf '%-10s %-10s %s\n' "$(median "$work/times.sites" 3)" "$(median "$work/times.sites" 1)" \
    "$(awk -v k="$(median "$work/times.sites" 2)" 'BEGIN {printf "%.0f", k / 1024}')"
fi
