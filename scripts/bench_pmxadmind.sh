#!/usr/bin/env bash
# Throughput and latency of the administration server beside nginx, with wrk,
# on loopback: the same small page and the same 1 MB file, one run after the
# other, with the same keep-alive and access-log settings on both.
# Then the same small page while slow clients hold connections open, each
# sending a request head a byte a second (scripts/bench/slow_clients.py):
# the time a single request takes, and the throughput against the one
# measured without them just before (the machine's load drifts).
#   scripts/bench_pmxadmind.sh [seconds per run, default 10] [connections, default 50]
#                              [slow client counts, default "300 2000"; "none" skips]
# As root it installs nginx-light and wrk from Debian when they are missing.
# Not part of the tests: figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
connections=${2:-50}
slow_counts=${3:-300 2000}
[[ $slow_counts == none ]] && slow_counts=""

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v curl >/dev/null || need+=(curl)
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || need+=(nginx-light)
if [[ ${#need[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages. Run as root: apt-get install -y ${need[*]}" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

bash scripts/build.sh >/dev/null
work=$(mktemp -d /tmp/velmora-bench-XXXXXX)
prefix="$work/prefix"
export WINENV_ROOT="$work/root"
mkdir -p "$WINENV_ROOT" "$work/docs" "$work/nginx/logs"
cmake --install build --prefix "$prefix" >/dev/null

# The same documents for both servers.
head -c 600 /dev/zero | tr '\0' 'x' | sed '1s/^/<!DOCTYPE html><html><body><p>/' > "$work/docs/index.html"
echo '</p></body></html>' >> "$work/docs/index.html"
head -c 1048576 /dev/urandom > "$work/docs/file.bin"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
admin_port=$(free_port)
nginx_port=$(free_port)

cat > "$prefix/webserver/conf/bench.conf" <<CONF
ServerName localhost
Listen 127.0.0.1:$admin_port
DocumentRoot $work/docs
PidFile logs/bench.pid
ErrorLog logs/bench_error.log
CustomLog logs/bench_access.log common
KeepAlive On
MaxKeepAliveRequests 1000
MaxClients 256
Options None
CONF

user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root;"
cat > "$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
worker_rlimit_nofile 8192;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  access_log $work/nginx/logs/access.log;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/docs;
  }
}
CONF

admind="$prefix/webserver/admin/bin/pmxadmind"
stop_servers() {
  "$admind" -d "$prefix/webserver" -f conf/bench.conf -k stop >/dev/null 2>&1 || true
  [[ -f "$work/nginx/nginx.pid" ]] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
}
trap stop_servers EXIT
"$admind" -d "$prefix/webserver" -f conf/bench.conf -k start >/dev/null
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf"
sleep 0.5

# One wrk run: "requests/s p50 p99" from its report.
measure() {
  local report
  report=$(wrk -t2 -c"$connections" -d"${seconds}s" --latency "$1")
  local rps p50 p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$report")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$report")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$report")
  local errors
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$report" | tr '\n' ' ')
  printf '%s %s %s %s\n' "$rps" "$p50" "$p99" "${errors:-}"
}

printf 'wrk -t2 -c%s -d%ss on loopback, %s CPUs\n\n' "$connections" "$seconds" "$(nproc)"
printf '%-22s %-10s %14s %10s %10s\n' "document" "server" "requests/s" "p50" "p99"
for document in index.html file.bin; do
  for server in pmxadmind nginx; do
    port=$admin_port
    [[ $server == nginx ]] && port=$nginx_port
    read -r rps p50 p99 errors < <(measure "http://127.0.0.1:$port/$document")
    label=$document
    [[ $document == index.html ]] && label="index.html (620 B)"
    [[ $document == file.bin ]] && label="file.bin (1 MB)"
    printf '%-22s %-10s %14s %10s %10s %s\n' "$label" "$server" "$rps" "$p50" "$p99" "$errors"
  done
done

# The slowest of a few single requests, in seconds.
slowest_single() {
  local slowest=0 t
  for _ in 1 2 3 4 5; do
    t=$(curl -s -o /dev/null -m 30 -w '%{time_total}' "$1" || echo timeout)
    [[ $t == timeout ]] && { echo "none in 30 s"; return; }
    slowest=$(awk -v a="$slowest" -v b="$t" 'BEGIN { print (b > a) ? b : a }')
    sleep 0.2
  done
  echo "$slowest"
}

if [[ -n $slow_counts ]]; then
  printf '\nindex.html while slow clients send their request heads a byte a second\n\n'
  printf '%-12s %-10s %12s %14s %10s %10s %16s\n' "slow conns" "server" "alone" "requests/s" "p99" "x alone" \
    "slowest single"
  for count in $slow_counts; do
    for server in pmxadmind nginx; do
      port=$admin_port
      [[ $server == nginx ]] && port=$nginx_port
      read -r alone _ < <(measure "http://127.0.0.1:$port/index.html")
      python3 scripts/bench/slow_clients.py "$port" "$count" "$((seconds + 12))" 1 > "$work/slow.out" &
      loader=$!
      sleep 5  # all of them connected and dribbling
      single=$(slowest_single "http://127.0.0.1:$port/index.html")
      read -r rps p50 p99 errors < <(measure "http://127.0.0.1:$port/index.html")
      wait "$loader"
      ratio=$(awk -v a="$rps" -v b="$alone" 'BEGIN { printf "%.2f", a / b }')
      printf '%-12s %-10s %12s %14s %10s %10s %16s %s\n' "$count" "$server" "$alone" "$rps" "$p99" "$ratio" "$single" \
        "$errors"
    done
  done
fi
