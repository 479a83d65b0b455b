#!/usr/bin/env bash
# kestrune-server beside nginx (Debian's) on the same files in one run, both on free
# ports of 127.0.0.1: requests/s for /version.txt and /listupdate.txt at 1, 10 and 100
# clients (wrk, keep-alive, 5 s each), then the service alone under attack: peak memory
# while 8 clients ask for 1000 ranges each, and while 100 slow clients hold connections,
# with the latency of /version.txt meanwhile. Installs nginx and wrk first
# (scripts/debian-packages-bench.txt) unless KESTRUNE_BENCH_NO_INSTALL=1.
#   bench/server/run.sh [seconds per measurement (5)]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KESTRUNE_BUILD_DIR:-$root/build}"
seconds="${1:-5}"
if [[ "${KESTRUNE_BENCH_NO_INSTALL:-0}" != 1 ]]; then
  bash "$root/scripts/install-deps.sh" "$root/scripts/debian-packages-bench.txt"
fi
work="$(mktemp -d /tmp/kestrune-serverbench.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/nginx"
cp "$build/server-root/"{listupdate.txt,version.txt,index.html,hilfe.html,download.html,screenshot.png} "$work/root/"
# nginx's workers run as nobody: the files must be readable to them.
chmod 755 "$work" "$work/root"
chmod 644 "$work/root/"*
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# All clients of the benchmark come from 127.0.0.1: the per-client connection limit is
# raised so that the 100 clients are served, as they would be from 100 addresses.
cat >"$work/root/kestrune-server.ini" <<INI
[HTTP]
MaxVerbindungenProClient=1000
INI
start_service() {
  local port; port="$(free_port)"
  "$build/kestrune-server" --root "$work/root" --listen "127.0.0.1:$port" >"$work/service.out" 2>"$work/service.log" &
  service_pid=$!
  pids+=("$service_pid")
  for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$port/version.txt" >/dev/null && break; sleep 0.05; done
  service_port=$port
}

nginx_port="$(free_port)"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    sendfile on;
    keepalive_requests 100000;
    types { text/plain txt; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/root;
    }
}
CONF
nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$nginx_port/version.txt" >/dev/null && break; sleep 0.05; done

start_service
echo "kestrune-server pid $service_pid port $service_port, nginx port $nginx_port, ${seconds} s per run"

# Requests/s and failures (socket errors + non-2xx) of one wrk run.
measure() {
  local url=$1 clients=$2 threads=$(( $2 < 2 ? 1 : 2 ))
  local out; out="$(wrk -t"$threads" -c"$clients" -d"${seconds}s" --latency "$url" 2>&1)"
  local rps; rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  local errors; errors="$(awk '/Socket errors/ {gsub(",","");
      for (i=1;i<=NF;i++) if ($i ~ /^[0-9]+$/) s+=$i} /Non-2xx/ {s+=$NF} END {print s+0}' <<<"$out")"
  echo "$rps $errors"
}

printf '\n| Path | Clients | nginx req/s | kestrune-server req/s | ratio | failed (nginx / service) |\n'
printf '|---|---|---|---|---|---|\n'
for path in /version.txt /listupdate.txt; do
  for clients in 1 10 100; do
    read -r n_rps n_err < <(measure "http://127.0.0.1:$nginx_port$path" "$clients")
    read -r k_rps k_err < <(measure "http://127.0.0.1:$service_port$path" "$clients")
    ratio="$(python3 -c "print(f'{$k_rps/$n_rps:.2f}')")"
    printf '| %s | %s | %.0f | %.0f | %s | %s / %s |\n' "$path" "$clients" "$n_rps" "$k_rps" "$ratio" "$n_err" "$k_err"
  done
done

# The attacks, each on a fresh service so the peak belongs to the attack.
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true
start_service
printf '\n1000-range requests (8 at once): %s\n' "$(python3 "$root/bench/server/attack.py" ranges "$service_port" "$service_pid")"
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true
start_service
printf '100 slow clients: %s\n' "$(python3 "$root/bench/server/attack.py" slow "$service_port" "$service_pid" 100)"
