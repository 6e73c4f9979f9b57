#!/usr/bin/env bash
# Fails, naming the files, when a tracked C/C++ file differs from what
# clang-format 14 makes of it with the repository's .clang-format. The
# version is fixed because another clang-format lays out the same code
# differently; scripts/deps.sh installs this one.
#
# scripts/check_format.sh          check (CI runs this first)
# scripts/check_format.sh --fix    format the files it would name, in place
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

fix=false
case "${1:-}" in
  "") ;;
  --fix) fix=true ;;
  *) echo "usage: scripts/check_format.sh [--fix]" >&2; exit 2 ;;
esac

git rev-parse --is-inside-work-tree >/dev/null 2>&1 \
  || { echo "check_format.sh: not a git checkout: the tracked files are unknown" >&2; exit 2; }

sources=('*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx')  # in every folder

# Each worker prints the name of a file whose formatted text is not its text.
# A file clang-format cannot read is named too (its error goes to stderr).
differing=$(git ls-files -z -- "${sources[@]}" \
  | xargs -0 -r -n 20 -P "$(nproc)" bash -c '
      for file; do
        clang-format-14 --style=file "$file" | cmp -s - "$file" || printf "%s\n" "$file"
      done' check_format | sort)

count=$(git ls-files -- "${sources[@]}" | wc -l)
if [[ -z "$differing" ]]; then
  echo "check_format.sh: all $count C/C++ files are formatted"
  exit 0
fi
if $fix; then
  xargs -d '\n' clang-format-14 --style=file -i <<<"$differing"
  echo "check_format.sh: formatted:"
  sed 's/^/  /' <<<"$differing"
  exit 0
fi
echo "check_format.sh: not formatted as .clang-format says (fix: scripts/check_format.sh --fix):" >&2
sed 's/^/  /' <<<"$differing" >&2
exit 1
