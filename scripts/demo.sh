#!/usr/bin/env bash
# Builds the suite, installs it into a fresh sandbox and shows it at work.
# The sandbox (installation prefix and WINENV_ROOT) is kept and named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null

sandbox=$(mktemp -d /tmp/velmora-demo-XXXXXX)
prefix="$sandbox/prefix"
export WINENV_ROOT="$sandbox/root"
mkdir -p "$WINENV_ROOT"
cmake --install build --prefix "$prefix" >/dev/null
PATH="$prefix/bin:$PATH"

step() { printf '\n=== %s\n' "$*"; }
show() { printf '$ %s\n' "$*"; "$@"; }

step "The installation"
(cd "$prefix" && find . -type f | sort | sed 's|^\./|  |')

step "winenv: the drive map"
show winpath -w "$prefix"
show winpath -u 'C:\Program Files'

step "winreg: the registry values an installation needs"
show "$prefix/share/velmora/setup-registry" "$prefix"
show winreg query 'HKLM\SOFTWARE\VELMORA' /s
show winreg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion'

step "winreg: every value type, export and import"
show winreg add 'HKLM\SOFTWARE\Velmora\Demo' /v Count /t REG_DWORD /d 42 /f
show winreg add 'HKLM\SOFTWARE\Velmora\Demo' /v Servers /t REG_MULTI_SZ /d 'alpha\0beta' /f
show winreg add 'HKLM\SOFTWARE\Velmora\Demo' /v Key /t REG_BINARY /d 00ff7f /f
show winreg query 'hklm\software\velmora\demo'
show winreg export 'HKLM\SOFTWARE\Velmora\Demo' "$sandbox/demo.reg" /y
cat "$sandbox/demo.reg"
show winreg delete 'HKLM\SOFTWARE\Velmora\Demo' /f
show winreg import "$sandbox/demo.reg"
show winreg query 'HKLM\SOFTWARE\Velmora\Demo' /v Servers
printf '$ winreg add HKLM\\SOFTWARE\\Velmora\\Demo /v Bad /t REG_DWORD /d 5x   (bad input)\n'
winreg add 'HKLM\SOFTWARE\Velmora\Demo' /v Bad /t REG_DWORD /d 5x || echo "(exit status $?)"

printf '\nSandbox kept at %s (prefix %s, WINENV_ROOT %s)\n' "$sandbox" "$prefix" "$WINENV_ROOT"
