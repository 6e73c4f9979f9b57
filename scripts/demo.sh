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

step "Batch: a Java batch application on a batch server"
batch="$prefix/appserver/client/bin"
mkdir -p "$sandbox/jobs"
cat > "$sandbox/jobs/Report.java" <<'JAVA'
public class Report {
  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("forever")) { System.out.println("working..."); Thread.sleep(600000); }
    System.out.println("Report for " + System.getProperty("report.day") + ": " + String.join(" ", args));
    System.err.println("2 warnings");
    System.exit(3);
  }
}
JAVA
javac -d "$sandbox/jobs" "$sandbox/jobs/Report.java"
"$batch/btserver" demo 2>"$sandbox/btserver.log" &
server_pid=$!
for _ in $(seq 50); do grep -q running "$sandbox/btserver.log" 2>/dev/null && break; sleep 0.1; done
cd "$sandbox"
printf '$ btexecjob demo -cp jobs -Dreport.day=Monday Report north south\n'
"$batch/btexecjob" demo -cp jobs -Dreport.day=Monday Report north south || echo "(exit status $?)"
printf '$ btexecjob demo -cp jobs Report forever &   then   btkilljob demo\n'
"$batch/btexecjob" demo -cp jobs Report forever &
job_pid=$!
sleep 2
"$batch/btkilljob" demo || echo "(exit status $?)"
wait "$job_pid" || echo "(btexecjob exit status $?)"
printf '$ btkilljob demo   (nothing running)\n'
"$batch/btkilljob" demo || echo "(exit status $?)"
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
printf '\nThe message log %s:\n' "$prefix/appserver/batch/logs/btmessage1.log"
tail -n 4 "$prefix/appserver/batch/logs/btmessage1.log"
printf '\nThe audit log %s:\n' "$prefix/common/lib/audit.log"
tail -n 2 "$prefix/common/lib/audit.log"
cd - >/dev/null

step "Storage suite: the SSL set-up launcher and the IPv6 check"
show "$prefix/storage/bin/nuvixsslsetup" 3 'quoted "word"' ''  || echo "(exit status $?)"
show winreg delete 'HKLM\SOFTWARE\VELMORA\QLOGLIB2\QLOG1' /v QlogClassPath /f
show "$prefix/storage/bin/nuvixsslsetup" || echo "(exit status $?)"
printf 'The command log %s:\n' "$prefix/storage/log/nuvixcmd1.log"
cat "$prefix/storage/log/nuvixcmd1.log"
"$prefix/share/velmora/setup-registry" "$prefix" >/dev/null
show "$prefix/storage/bin/nuvixipv6check" && echo "(exit status 0: IPv6 available)" || echo "(exit status $?)"

step "Storage suite: merging logs of several formats by time stamp"
logs="$sandbox/logs"
mkdir -p "$logs"
day=$(date +%Y/%m/%d)
printf '%s 09:00:00 app started\n%s 09:00:02.250 app failed: disk full\n    at Store.write(Store.java:42)\n    at Main.run(Main.java:7)\n%s 09:00:05 app retried\n' "$day" "$day" "$day" > "$logs/app1.log"
printf '%s 09:00:01 worker ready\n%s 09:00:02.250 worker saw the failure\n' "$day" "$day" > "$logs/app2.log"
printf '%s 09:00:03 host kernel: sda1 is full\n' "$(date '+%b %d')" > "$logs/syslog"
printf '127.0.0.1 - - [%s:09:00:04 +0000] "GET /status HTTP/1.1" 503 12\n' "$(date +%d/%b/%Y)" > "$logs/access.log"
# The access log rotated by logrotate a moment before, gzip-compressed: the
# pattern access.log* takes it, read as its text, under its own name.
printf '127.0.0.1 - - [%s:08:59:59 +0000] "GET /status HTTP/1.1" 200 2\n' "$(date +%d/%b/%Y)" | gzip -n > "$logs/access.log.1.gz"
printf 'LOGDIR=%s\n' "$(winpath -w "$logs")" > "$sandbox/env.conf"
sed 's|^%LOGDIR%/access.log,|%LOGDIR%/access.log*,|' "$prefix/storage/base/sample/tools/mergelog/conf/sample_mergelog.conf" > "$sandbox/rotated_mergelog.conf"
cd "$prefix/storage"
show "$prefix/storage/bin/nuvixmergelog" /logconfs "$(winpath -w "$sandbox/rotated_mergelog.conf")" /envconf "$(winpath -w "$sandbox/env.conf")" /file "$(winpath -w "$sandbox/merged.txt")" /timerange "$(date +%Y/%m/%d)/00:00:00" /logdir "$(winpath -w "$sandbox")"
printf 'The merged records (%s, tabs shown as |):\n' "$sandbox/merged.txt"
tr '\t\r' '| ' < "$sandbox/merged.txt"
cd - >/dev/null

step "Web server: viewing, editing, deleting and adding directives of rovedo.conf"
conf="$prefix/webserver/conf/rovedo.conf"
cat > "$sandbox/edit.txt" <<'TEXT'
-defaultadd
LogFormat=combined
-delete
LoadModule=mime_module modules/mod_mime.so
-edit
Listen=80
8080
ServerName=
www.example.com:8080
-view
Listen
ServerName
LogFormat
LoadModule
TEXT
printf 'Instructions (%s):\n' "$sandbox/edit.txt"
sed 's/^/  /' "$sandbox/edit.txt"
cd "$sandbox"
show "$prefix/webserver/admin/bin/pmxconfigedit" VelmoraWebServer edit.txt values.txt
printf 'Viewed values (%s):\n' "$sandbox/values.txt"
cat "$sandbox/values.txt"
printf 'What changed (diff rovedo.conf.bak rovedo.conf):\n'
diff "$conf.bak" "$conf" || true
printf 'The audit records:\n'
grep ZVHS "$prefix/common/lib/audit.log"
printf -- '-edit\nListen=8080\n' > "$sandbox/bad.txt"
show "$prefix/webserver/admin/bin/pmxconfigedit" VelmoraWebServer bad.txt || echo "(exit status $?: nothing changed)"
cd - >/dev/null

step "pmxserveredit: add a web server, its service and registry entries; check, break and delete it"
edit_server="$prefix/webserver/admin/bin/pmxserveredit"
show "$edit_server" -add 'web 1'
show find "$prefix/webserver/servers" -print
printf 'The lines set for this server in its rovedo.conf:\n'
grep -E '^(ErrorLog|CustomLog|PMXRequestLog|PidFile|PMXTraceIdFile|PMXTraceLogFile) ' \
  "$prefix/webserver/servers/web 1/conf/rovedo.conf"
show winsc qc web1
show winreg query 'HKLM\SYSTEM\CurrentControlSet\Services\web1' /s
show winreg query 'HKLM\SOFTWARE\VELMORA\Velmora Web Server\Services'
show "$edit_server" -check 'web 1'
show rm -r "$prefix/webserver/servers/web 1/logs"
show "$edit_server" -check 'web 1' || echo "(exit status $?: not completely set up)"
show "$edit_server" -delete 'web 1'
show winsc query web1 || echo "(exit status $?: the service is gone)"
printf 'The audit records:\n'
grep ZVHS106 "$prefix/common/lib/audit.log"
show "$edit_server" -add VelmoraWebServer || echo "(exit status $?: the main server is not an added one)"

step "Web server: the administration server (its installation as server root: start, a page, the status page, restart, stop)"
admind="$prefix/webserver/admin/bin/pmxadmind"
webroot="$prefix/webserver"
show "$admind" -v
show "$admind" -t
show "$admind" -k start
show curl -s -i http://127.0.0.1:8089/
show curl -s 'http://127.0.0.1:8089/server-status?auto'
printf '$ curl -s -o /dev/null -w "%%{http_code}\\n" --path-as-is http://127.0.0.1:8089/../conf/admin.conf   (traversal)\n'
curl -s -o /dev/null -w '%{http_code}\n' --path-as-is 'http://127.0.0.1:8089/../conf/admin.conf'
show "$admind" -k restart
for _ in $(seq 50); do
  curl -s 'http://127.0.0.1:8089/server-status?auto' | grep -q '^Generation: 1' && break
  sleep 0.1
done
printf '$ curl -s http://127.0.0.1:8089/server-status?auto | grep Generation\n'
curl -s 'http://127.0.0.1:8089/server-status?auto' | grep Generation
show "$admind" -k stop
show "$admind" -k stop || echo "(exit status $?)"
printf 'The access log %s:\n' "$webroot/logs/admin_access.log"
cat "$webroot/logs/admin_access.log"
printf 'The error log %s:\n' "$webroot/logs/admin_error.log"
cat "$webroot/logs/admin_error.log"
printf -- 'Frobnicate on\n' > "$sandbox/broken.conf"
show "$admind" -f "$sandbox/broken.conf" -t || echo "(exit status $?)"

step "rvputil: patch history, uninstall of the newest version, backup deletion (scripted dialogs)"
patch="$prefix/patch"
cp -R rvputil/sample/. "$patch/" && rm "$patch/registry.reg"
show winreg import rvputil/sample/registry.reg
# The product as its newest patch (0102) left it, on drive C:.
mkdir -p "$WINENV_ROOT/drive_c"
cp -R rvputil/sample_drive_c/. "$WINENV_ROOT/drive_c/"
velmora="$WINENV_ROOT/drive_c/Velmora"
(cd "$velmora" && find . -type f | sort | sed 's|^\./|  C:/Velmora/|')
rvputil_run() {  # ACTIONS...: one action a line; the transcript goes to standard output
  printf '%s\n' "$@" >"$sandbox/actions.txt"
  printf '$ %sWINENV_UI_SCRIPT=actions.txt %s   # actions: %s\n' "${locale:+LC_ALL=$locale }" "$patch/rvputil" \
    "$(paste -sd';' "$sandbox/actions.txt")"
  env ${locale:+LC_ALL=$locale} WINENV_UI_SCRIPT="$sandbox/actions.txt" "$patch/rvputil"
}
locale=""
printf -- '--- the history\n'
rvputil_run 'click 1' 'click 1' 'click 2'
printf -- '--- uninstall the newest version (the version list, a confirmation, the progress dialog)\n'
rvputil_run 'choose 1004' 'click 1' 'select 1008 1' 'click 1' 'answer yes' 'click 2'
printf -- '--- the files as version 0101 had them\n'
show cat "$velmora/AppServer/conf/server.cfg"
show ls "$velmora/AppServer/conf"
show cat "$velmora/Docs/manual/index.txt"
show winreg query 'HKLM\SOFTWARE\VELMORA\AppServer' /s
show grep -A3 '^\[!VERSION\]' "$patch/UNPATCH.INI"
printf 'The run log %s:\n' "$patch/RVPUTILDLL.LOG"
tr -d '\r' <"$patch/RVPUTILDLL.LOG"
printf -- '--- delete the backups (the last one left); then nothing is left to uninstall\n'
rvputil_run 'choose 1005' 'click 1' 'select 1008 0' 'click 1' 'answer yes' 'choose 1004' 'click 1' 'click 2'
show ls "$patch"
printf -- '--- the main dialog in Japanese\n'
locale=ja_JP.UTF-8
rvputil_run 'click 2'
printf -- '--- on a screen (DISPLAY set, no WINENV_UI_SCRIPT) the same dialogs are real windows; pictures of each in\n'
printf -- '    both languages: docs/images/rvputil-<129..132,136>-<en|ja>.png (scripts/screenshots.sh, docs/rvputil.md)\n'

printf '\nSandbox kept at %s (prefix %s, WINENV_ROOT %s)\n' "$sandbox" "$prefix" "$WINENV_ROOT"
