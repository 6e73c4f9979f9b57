#!/usr/bin/env bash
# in_root_check.sh DEB EARLIER_DEB: runs inside the throw-away root (a network of its
# own, no service manager running). Installs the package as an administrator
# would, uses the programs from the PATH, runs the administration server as
# its unit does (start, reload under load, log rotation), upgrades over
# edits, removes (which must stop the server) and purges; then upgrades from
# the earlier layout (settings inside the installation) over an edit there.
set -euo pipefail
deb=$1
earlier_deb=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
unset WINENV_ROOT
state=/var/lib/winenv
install_path_key='HKLM\SOFTWARE\Velmora\Corvantis Base'
units=/lib/systemd/system
pid_file=/opt/velmora/webserver/logs/pmxadmind.pid
# Servers this script started are stopped whatever happens, so the namespace
# can end.
started=()
cleanup() {
  for pid in "${started[@]}" $(cat "$pid_file" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

echo "-- apt-get install"
apt-get install -y --no-install-recommends "$deb" >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get install"; }

echo "-- the registry and the winenv commands"
winreg query "$install_path_key" /v InstallPath | grep -q 'REG_SZ    Z:\\opt\\velmora\\storage$' ||
  fail "InstallPath is not set up"
[[ $(winpath -u 'C:\x') == "$state/drive_c/x" ]] || fail "winpath does not use $state"
winsc query >/dev/null || fail "winsc query"
# Every program finds the libraries it links.
while IFS= read -r program; do
  if ldd "$program" | grep -q 'not found'; then fail "$program lacks a library: $(ldd "$program")"; fi
done < <(find /opt/velmora -type f -perm -u+x ! -name '*.bat' ! -path '*/share/velmora/*')

echo "-- the programs from the PATH"
version=$(dpkg-query -W -f='${Version}' velmora)
for name in btexecjob btkilljob pmxconfigedit pmxserveredit nuvixmergelog nuvixipv6check rvputil winpending; do
  [[ $(command -v "$name") == /usr/bin/$name ]] || fail "$name is not in /usr/bin"
done
for name in pmxadmind btserver; do
  [[ $(command -v "$name") == /usr/sbin/$name ]] || fail "$name is not in /usr/sbin"
done
for name in btexecjob btkilljob btserver pmxconfigedit pmxserveredit pmxadmind nuvixmergelog nuvixipv6check rvputil; do
  [[ $("$name" --version) == "$name (Velmora suite) $version" ]] || fail "$name --version: $("$name" --version)"
  "$name" --help | grep -qi usage || fail "$name --help"
done
# Each finds its installation through the link.
status=0; btkilljob nosrv >/tmp/out.txt 2>&1 || status=$?
[[ $status -eq 2 ]] && grep -q 'ZVBT55010-E Batch server nosrv was not found.' /tmp/out.txt ||
  fail "btkilljob from the PATH: $status $(cat /tmp/out.txt)"
status=0; nuvixmergelog >/tmp/out.txt 2>&1 || status=$?
[[ $status -eq 255 ]] && grep -q ZVCS15130-E /tmp/out.txt || fail "nuvixmergelog without arguments: $status $(cat /tmp/out.txt)"
[[ $(pmxadmind -t 2>&1) == "Syntax OK" ]] || fail "pmxadmind -t without -d: $(pmxadmind -t 2>&1)"
nuvixsslsetup 0 >/tmp/out.txt 2>&1 || fail "nuvixsslsetup: $(cat /tmp/out.txt)"
printf -- '-view\nListen\n' >/tmp/view.txt
(cd /tmp && pmxconfigedit VelmoraWebServer /tmp/view.txt /tmp/view.out >/tmp/out.txt 2>&1) ||
  fail "pmxconfigedit from the PATH: $(cat /tmp/out.txt)"
grep -qx 'Listen=80' /tmp/view.out || fail "pmxconfigedit -view: $(cat /tmp/view.out)"
# An edit rewrites the settings file in /etc/velmora and keeps the link.
printf -- '-edit\nTimeout=300\n120\n' >/tmp/edit.txt
(cd /tmp && pmxconfigedit VelmoraWebServer /tmp/edit.txt >/tmp/out.txt 2>&1) || fail "pmxconfigedit -edit: $(cat /tmp/out.txt)"
[[ -L /opt/velmora/webserver/conf/rovedo.conf ]] || fail "pmxconfigedit replaced the link to rovedo.conf"
grep -qx 'Timeout 120' /etc/velmora/webserver/conf/rovedo.conf || fail "pmxconfigedit did not edit /etc/velmora"
btserver pathsrv --no-batch-service 2>/tmp/btserver.log &
started+=($!)
for _ in $(seq 100); do [[ -s /opt/velmora/appserver/spool/pathsrv/Quorv_RT_EJBServer.lock ]] && break; sleep 0.1; done
[[ -s /opt/velmora/appserver/spool/pathsrv/Quorv_RT_EJBServer.lock ]] || fail "btserver from the PATH: $(cat /tmp/btserver.log)"
kill "${started[-1]}" && wait "${started[-1]}" || true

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
# Every page's NAME line names the suite, so apropos finds it.
apropos velmora >/tmp/apropos.txt 2>&1 || true
while IFS= read -r page; do
  name=$(basename "$page" .gz)
  name=${name%.*}
  grep -q "^$name " /tmp/apropos.txt || fail "apropos velmora does not find $name: $(cat /tmp/apropos.txt)"
done < <(dpkg -L velmora | grep '^/usr/share/man/man./.*\.gz$')

echo "-- the units, verified and enabled"
systemd-analyze verify "$units/velmora-pmxadmind.service" "$units/velmora-winpending.service" >/tmp/verify.log 2>&1 ||
  { cat /tmp/verify.log; fail "systemd-analyze verify"; }
cp "$units/velmora-btserver@.service" /tmp/velmora-btserver@check.service
systemd-analyze verify /tmp/velmora-btserver@check.service >/tmp/verify.log 2>&1 ||
  { cat /tmp/verify.log; fail "systemd-analyze verify of a batch server instance"; }
rm /tmp/velmora-btserver@check.service
[[ -L /etc/systemd/system/multi-user.target.wants/velmora-pmxadmind.service ]] || fail "the server's unit is not enabled"
[[ -L /etc/systemd/system/sysinit.target.wants/velmora-winpending.service ]] || fail "the boot unit is not enabled"
[[ -z $(find /etc/systemd/system -name 'velmora-btserver@*') ]] || fail "a batch server is enabled"

echo "-- the server as its unit runs it: start, reload under load, log rotation"
unit_command() { sed -n "s/^$1=//p" "$units/velmora-pmxadmind.service"; }
export $(unit_command Environment)
$(unit_command ExecStartPre) || fail "ExecStartPre"
$(unit_command ExecStart) >/dev/null || fail "ExecStart"
[[ $(unit_command PIDFile) == "$pid_file" ]] || fail "PIDFile"
pid=$(cat "$pid_file")
generation() { curl -sf 'http://127.0.0.1:8089/server-status?auto' | sed -n 's/^Generation: //p'; }
[[ $(generation) == 0 ]] || fail "the server does not serve on 127.0.0.1:8089"
# Requests on fresh connections all through the reload: none refused or lost.
(failures=0; for _ in $(seq 300); do curl -sf -o /dev/null http://127.0.0.1:8089/ || failures=$((failures + 1)); done
 echo "$failures" >/tmp/failures) &
load=$!
sleep 0.3
$(unit_command ExecReload) >/dev/null || fail "ExecReload"
wait "$load"
[[ $(cat /tmp/failures) == 0 ]] || fail "$(cat /tmp/failures) requests failed during the reload"
for _ in $(seq 100); do [[ $(generation) == 1 ]] && break; sleep 0.1; done
[[ $(generation) == 1 && $(cat "$pid_file") == "$pid" ]] || fail "the reload did not keep the server's process"
# Log rotation as cron or the timer runs it: the server reopens its logs.
logrotate -d /etc/logrotate.d/velmora >/tmp/logrotate.log 2>&1 || { cat /tmp/logrotate.log; fail "logrotate -d"; }
grep -q '^error' /tmp/logrotate.log && { cat /tmp/logrotate.log; fail "logrotate -d reports errors"; }
logrotate -f -s /tmp/logrotate.state /etc/logrotate.d/velmora || fail "logrotate"
for _ in $(seq 100); do [[ $(generation) == 2 ]] && break; sleep 0.1; done
[[ $(generation) == 2 && $(cat "$pid_file") == "$pid" ]] || fail "log rotation did not restart the server gracefully"
curl -sf -o /dev/null http://127.0.0.1:8089/after-rotation || true
grep -q after-rotation /opt/velmora/webserver/logs/admin_access.log || fail "the server did not reopen its access log"
[[ -f /opt/velmora/webserver/logs/admin_access.log.1 ]] || fail "the access log was not rotated"

echo "-- upgrade keeps the registry, edited settings and the running server"
winreg add 'HKLM\SOFTWARE\Administrator' /v Note /d kept /f >/dev/null
echo '# edited' >>/etc/velmora/storage/conf/init.conf
dpkg -i "$deb" >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "reinstall"; }
winreg query 'HKLM\SOFTWARE\Administrator' /v Note | grep -q kept || fail "the registry was not kept"
winreg query "$install_path_key" /v InstallPath >/dev/null || fail "InstallPath lost on upgrade"
grep -qx '# edited' /opt/velmora/storage/conf/init.conf || fail "an edited conffile was replaced"

echo "-- remove stops the server and keeps the machine state, purge removes it"
mkdir -p /opt/velmora/storage/log && echo log >/opt/velmora/storage/log/nuvixcmd1.log
dpkg -r velmora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "remove"; }
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$pid" 2>/dev/null || fail "the administration server still runs after the removal"
[[ ! -e /usr/bin/winreg && ! -e /opt/velmora/bin/winreg && ! -e /usr/sbin/pmxadmind ]] || fail "programs left after remove"
[[ -f $state/registry.db ]] || fail "remove deleted the registry"
[[ -f /etc/velmora/storage/conf/init.conf ]] || fail "remove deleted a conffile"
dpkg -P velmora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "purge"; }
[[ ! -e $state && ! -e /opt/velmora && ! -e /etc/velmora ]] || fail "purge left $(find "$state" /opt/velmora /etc/velmora 2>/dev/null | head -n 20 | tr '\n' ' ')"
for unit in velmora-winpending.service velmora-pmxadmind.service; do
  [[ -z $(find /etc/systemd/system -name "$unit") ]] || fail "$unit is still enabled or masked after purge"
done
echo "-- an upgrade from the earlier layout keeps a setting edited inside the installation"
dpkg -i "$earlier_deb" >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "install the earlier layout"; }
[[ -f /opt/velmora/storage/conf/init.conf && ! -L /opt/velmora/storage/conf/init.conf ]] || fail "the earlier layout"
echo '# edited inside' >>/opt/velmora/storage/conf/init.conf
dpkg -i "$deb" </dev/null >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "upgrade from the earlier layout"; }
[[ -L /opt/velmora/storage/conf/init.conf ]] || fail "no link after the upgrade"
grep -qx '# edited inside' /etc/velmora/storage/conf/init.conf || fail "the edit was lost: $(cat /tmp/dpkg.log)"
[[ -f /etc/velmora/storage/conf/init.conf.dpkg-dist ]] || fail "the packaged init.conf is not kept beside it"
[[ -z $(find /etc/velmora -name '*.dpkg-moved') ]] || fail "set-aside files left"
dpkg -P velmora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "purge after the upgrade"; }
[[ ! -e $state && ! -e /opt/velmora && ! -e /etc/velmora ]] || fail "purge left $(find "$state" /opt/velmora /etc/velmora 2>/dev/null | head -n 20 | tr '\n' ' ')"
echo "-- done"
