#!/usr/bin/env bash
# in_root_check.sh DEB DEB_WITH_WINPENDING: runs inside the throw-away root.
# Installs the package as an administrator would, uses it, upgrades it over
# edits, removes and purges it; then the same with the boot unit.
set -euo pipefail
deb=$1
deb_with_pending=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
unset WINENV_ROOT
state=/var/lib/winenv
install_path_key='HKLM\SOFTWARE\Velmora\Corvantis Base'

echo "-- apt-get install"
apt-get install -y --no-install-recommends "$deb" >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get install"; }

echo "-- the registry and the commands on the PATH"
winreg query "$install_path_key" /v InstallPath | grep -q 'REG_SZ    Z:\\opt\\velmora\\storage$' ||
  fail "InstallPath is not set up"
[[ $(winpath -u 'C:\x') == "$state/drive_c/x" ]] || fail "winpath does not use $state"
winsc query >/dev/null || fail "winsc query"
# Every program finds the libraries it links.
while IFS= read -r program; do
  if ldd "$program" | grep -q 'not found'; then fail "$program lacks a library: $(ldd "$program")"; fi
done < <(find /opt/velmora -type f -perm -u+x ! -name '*.bat' ! -path '*/share/velmora/*')
status=0; /opt/velmora/storage/bin/nuvixmergelog >/tmp/usage.txt 2>&1 || status=$?
[[ $status -eq 255 ]] && grep -q ZVCS15130-E /tmp/usage.txt || fail "nuvixmergelog without arguments: $status $(cat /tmp/usage.txt)"

echo "-- man"
man -w nuvixmergelog | grep -qx /usr/share/man/man1/nuvixmergelog.1.gz || fail "man -w nuvixmergelog"
while IFS= read -r page; do
  file=$(basename "$page" .gz)
  section=${file##*.}
  name=${file%.*}
  MANWIDTH=80 man --warnings "$section" "$name" >/tmp/page.txt 2>/tmp/page.err || fail "man $section $name"
  [[ ! -s /tmp/page.err ]] || fail "man $section $name warns: $(cat /tmp/page.err)"
  grep -q '^NAME' /tmp/page.txt || fail "man $section $name shows no NAME section"
done < <(dpkg -L velmora | grep '^/usr/share/man/man./.*\.gz$')

echo "-- upgrade keeps the registry and edited settings"
winreg add 'HKLM\SOFTWARE\Administrator' /v Note /d kept /f >/dev/null
echo '# edited' >>/opt/velmora/storage/conf/init.conf
dpkg -i "$deb" >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "reinstall"; }
winreg query 'HKLM\SOFTWARE\Administrator' /v Note | grep -q kept || fail "the registry was not kept"
winreg query "$install_path_key" /v InstallPath >/dev/null || fail "InstallPath lost on upgrade"
grep -qx '# edited' /opt/velmora/storage/conf/init.conf || fail "an edited conffile was replaced"

echo "-- remove keeps the machine state, purge removes it"
mkdir -p /opt/velmora/storage/log && echo log >/opt/velmora/storage/log/nuvixcmd1.log
dpkg -r velmora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "remove"; }
[[ ! -e /usr/bin/winreg && ! -e /opt/velmora/bin/winreg ]] || fail "programs left after remove"
[[ -f $state/registry.db ]] || fail "remove deleted the registry"
[[ -f /opt/velmora/storage/conf/init.conf ]] || fail "remove deleted a conffile"
dpkg -P velmora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "purge"; }
[[ ! -e $state && ! -e /opt/velmora ]] || fail "purge left $state or /opt/velmora"

echo "-- the boot unit comes with winpending"
unit=velmora-winpending.service
dpkg -i "$deb_with_pending" >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "install with winpending"; }
[[ -L /etc/systemd/system/sysinit.target.wants/$unit ]] || fail "the boot unit is not enabled"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "/lib/systemd/system/$unit" >/tmp/verify.log 2>&1 || { cat /tmp/verify.log; fail "unit"; }
fi
dpkg -P velmora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "purge with winpending"; }
[[ ! -e /etc/systemd/system/sysinit.target.wants/$unit && ! -e /etc/systemd/system/$unit ]] ||
  fail "the boot unit is still enabled or masked after purge"
echo "-- done"
