#!/usr/bin/env bash
# Runs two installed pmxconfigedit builds on the same generated inputs and
# checks that their results are byte for byte the same: exit status,
# messages, output file, backup and rewritten configuration; the inputs
# include servers of many sites edited and deleted by value.
#   compare.sh OLD_PREFIX NEW_PREFIX
# Each prefix is an installation (cmake --install build --prefix P).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$1
new=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # run PREFIX CONF INSTRUCTIONS RESULT_DIR
  local prefix=$1 conf=$2 instructions=$3 result=$4
  mkdir -p "$result/root" "$result/work"
  rm -f "$prefix/webserver/conf/rovedo.conf.bak" "$prefix/webserver/conf/rovedo.conf.tmp"
  cp "$conf" "$prefix/webserver/conf/rovedo.conf"
  cp "$instructions" "$result/work/in.txt"
  local status=0
  (cd "$result/work" && WINENV_ROOT="$result/root" "$prefix/webserver/admin/bin/pmxconfigedit" \
      VelmoraWebServer in.txt >"$result/stdout" 2>"$result/stderr") || status=$?
  echo "$status" >"$result/status"
  cp "$prefix/webserver/conf/rovedo.conf" "$result/rovedo.conf"
  [[ -e "$prefix/webserver/conf/rovedo.conf.bak" ]] && cp "$prefix/webserver/conf/rovedo.conf.bak" "$result/rovedo.conf.bak"
  rm -rf "$result/root" "$result/work/in.txt"
}

cases=0
failed=0
for spec in "40 20 1" "200 200 2" "2000 500 3" "10000 2000 4" "10000 10000 5" "100000 10000 6" "3000 3000 7" \
            "500 5000 8" "50 1 9" "20000 20000 10"; do
  read -r lines count seed <<<"$spec"
  python3 "$here/generate.py" conf "$lines" "$seed" >"$work/rovedo.conf"
  python3 "$here/generate.py" instructions "$count" "$seed" >"$work/in.txt"
  inputs=("$work/rovedo.conf")
  for fixture in "$here"/../../tests/fixtures/webconf/*.conf; do inputs+=("$fixture"); done
  for conf in "${inputs[@]}"; do
    rm -rf "$work/a" "$work/b"
    run "$old" "$conf" "$work/in.txt" "$work/a"
    run "$new" "$conf" "$work/in.txt" "$work/b"
    cases=$((cases + 1))
    if ! diff -r "$work/a" "$work/b" >/dev/null; then
      failed=$((failed + 1))
      echo "different: $(basename "$conf") with $count instructions (seed $seed)"
    fi
  done
done
# Many sites: edits and deletes by value of names that occur once per site.
for shape in "2000 3000 11" "20000 20000 12" "100000 15000 2"; do
  read -r lines count seed <<<"$shape"
  python3 "$here/generate.py" sites "$lines" "$seed" >"$work/rovedo.conf"
  sites=$(grep -c '^<VirtualHost' "$work/rovedo.conf")
  python3 "$here/generate.py" site-instructions "$count" "$seed" "$sites" >"$work/in.txt"
  rm -rf "$work/a" "$work/b"
  run "$old" "$work/rovedo.conf" "$work/in.txt" "$work/a"
  run "$new" "$work/rovedo.conf" "$work/in.txt" "$work/b"
  cases=$((cases + 1))
  if ! diff -r "$work/a" "$work/b" >/dev/null; then
    failed=$((failed + 1))
    echo "different: $sites sites in $lines lines with $count instructions (seed $seed)"
  fi
done
echo "$((cases - failed)) passed, $failed failed"
[[ $failed -eq 0 ]]
