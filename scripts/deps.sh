#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the checks and the demo
# need (systemd and logrotate: the package test checks the units and the log
# rotation file with them; gzip, xz-utils and zstd: nuvixmergelog's tests
# compress their logs with them; clang-format-14 and clang-tidy-14: the
# format and tidy checks, at the version the tree is held to; python3: the
# layering test).
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev
  zlib1g-dev liblzma-dev libzstd-dev gzip xz-utils zstd
  openjdk-17-jdk-headless
  libapr1-dev libaprutil1-dev
  time
  libmicrohttpd-dev
  dpkg-dev file lintian man-db systemd logrotate
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14 python3
  qt6-base-dev fonts-liberation2 fonts-dejavu-core fonts-ipafont-gothic xvfb xdotool
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

command_line="apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages. Run as root:" >&2
  echo "  apt-get update && $command_line" >&2
  exit 1
fi
echo "Installing missing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$command_line
