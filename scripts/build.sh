#!/usr/bin/env bash
# Installs what is missing, configures and builds (preset "default", folder build/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
