#!/usr/bin/env bash
# Renders every rvputil dialog (129-132, 136) in English and Japanese with the
# windowed user interface on Qt's offscreen platform, into
# docs/images/rvputil-<id>-<en|ja>.png (or the folder given as $1).
# Builds the renderer first; needs the fonts scripts/deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/images}"
cmake --preset default >/dev/null
cmake --build --preset default --target rvputil_screenshots >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen build/rvputil/rvputil_screenshots "$out" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
