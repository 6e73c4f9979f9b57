#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy on every source file
# the build compiles (the compile database of the preset "default",
# build/compile_commands.json), one file per core at a time; the headers
# they include are checked with them. Fails with each finding once. The
# whole tree is checked, not only changed files: it takes minutes, and a
# clean clone in CI has no base to tell what changed.
#
# scripts/check_tidy.sh             the whole tree (CI runs this)
# scripts/check_tidy.sh FILE...     these source files only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null  # writes the compile database; no build needed

# Findings that are known and left for the rework of their area, as
# "FILE CHECK" with the reason; they are shown but do not fail the check.
# One that no longer occurs fails it, so the entry goes with its finding.
known=(
)

started=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ $# -gt 0 ]]; then
  printf '%s\0' "$@" >"$work/files"
else
  # A file built into two targets is one entry per target: check it once.
  python3 -c '
import json, os, sys
source = os.path.realpath(".")
files = {os.path.realpath(os.path.join(e["directory"], e["file"]))
         for e in json.load(open("build/compile_commands.json"))}
ours = sorted(os.path.relpath(f, source) for f in files
              if f.startswith(source + os.sep) and not os.path.relpath(f, source).startswith("build"))
sys.stdout.write("".join(name + "\0" for name in ours))' >"$work/files"
fi
count=$(tr -cd '\0' <"$work/files" | wc -c)

# Each file's output goes to a file of its own, so parallel runs do not mix;
# a run that fails leaves a mark in failed/.
mkdir -p "$work/out" "$work/failed"
xargs -0 -r -n 1 -P "$(nproc)" bash -c '
  name=$(printf "%s" "$1" | md5sum | cut -c1-16)
  clang-tidy-14 -p build --quiet "$1" >"$0/out/$name" 2>&1 || : >"$0/failed/$name"' "$work" <"$work/files"

# Each finding once (a header's come from every file that includes it); a
# failed run without a finding (clang-tidy itself broke) is shown whole.
python3 - "$work" "$PWD" "$count" "$((SECONDS - started))" "${known[@]}" <<'SUMMARY'
import os, re, sys
work, source, count, elapsed, known = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], set(sys.argv[5:])
diagnostic = re.compile(r"^(\S+?):\d+:\d+: (?:warning|error): .*\[([^],]+)[],]")
findings, broken = {}, []
for name in sorted(os.listdir(f"{work}/out")):
    with open(f"{work}/out/{name}", encoding="utf-8", errors="replace") as stream:
        lines = stream.read().splitlines()
    found = False
    for line in lines:
        match = diagnostic.match(line)
        if match:
            found = True
            path = os.path.normpath(os.path.relpath(match.group(1), source))
            findings[path + line[len(match.group(1)):]] = f"{path} {match.group(2)}"
    if not found and os.path.exists(f"{work}/failed/{name}"):
        broken.append("\n".join(line for line in lines if not line.endswith("warnings generated.")))
new = sorted(line for line, key in findings.items() if key not in known)
stale = sorted(known - set(findings.values()))
for line in sorted(line for line, key in findings.items() if key in known):
    print(f"check_tidy.sh: known, left for now: {line}")
for output in broken:
    print(f"check_tidy.sh: clang-tidy failed:\n{output}", file=sys.stderr)
if new or stale:
    print("check_tidy.sh: findings of .clang-tidy's checks (details: clang-tidy-14 -p build FILE):", file=sys.stderr)
    for line in new:
        print(f"  {line}", file=sys.stderr)
    for entry in stale:
        print(f"  {entry}: no longer found: remove it from known in scripts/check_tidy.sh", file=sys.stderr)
if new or stale or broken:
    print(f"check_tidy.sh: {count} files, {len(new) + len(stale)} findings, {len(broken)} failed runs ({elapsed}s)",
          file=sys.stderr)
    sys.exit(1)
print(f"check_tidy.sh: {count} files, no finding ({elapsed}s)")
SUMMARY
