#!/usr/bin/env bash
# Kestrune beside the peer players (VLC, ffplay, GStreamer, mpv: those installed), each
# its own process, in one run: a private PulseAudio with a null sink, an X server for
# Kestrune's window, a session bus for its media controls (the bench presses Play
# through them), the project's own vendor service for its start-up list check, and a
# fresh HOME. Installs the peers first (scripts/debian-packages-bench.txt) unless
# KESTRUNE_BENCH_NO_INSTALL=1.
#   bench/audio/peers.sh [seconds of playing (30)] [runs (3)] [idle seconds (20)]
# KESTRUNE_BENCH_PROGRAM names another Kestrune binary (with listdefault.ksl beside it);
# KESTRUNE_BENCH_PEERS=none leaves the peers out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KESTRUNE_BUILD_DIR:-$root/build}"
if [[ "${KESTRUNE_BENCH_NO_INSTALL:-0}" != 1 ]]; then
  bash "$root/scripts/install-deps.sh" "$root/scripts/debian-packages-bench.txt"
fi
work="$(mktemp -d /tmp/kestrune-peers.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# VLC plays as nobody (it refuses root): it needs to reach the sound server and a HOME.
chmod 755 "$work"
# PulseAudio keeps its runtime folder private: the socket lies beside it, open to all.
mkdir -p "$work/pulse" "$work/sock" "$work/home" "$work/runtime"
chmod 755 "$work/sock"
chmod 1777 "$work/home"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load="module-native-protocol-unix socket=$work/sock/native auth-anonymous=1" \
  --load="module-null-sink sink_name=nullsink rate=44100" >"$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$work/sock/native"
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink nullsink
chmod 777 "$work/sock/native"
export SDL_AUDIODRIVER=pulseaudio

display=77
while [[ -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog)"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
pids+=("$(sed -n 2p <<<"$bus")")

cp -r "$build/server-root" "$work/server-root"
chmod -R u+w "$work/server-root"
"$build/kestrune-server" --root "$work/server-root" --listen 127.0.0.1:0 >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
for _ in $(seq 1 100); do grep -q "http://" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
KESTRUNE_SERVER="$(grep -o 'http://[^ ]*' "$work/server.out" | head -1)"
export KESTRUNE_SERVER

"$build/kestrune_peer_bench" "${KESTRUNE_BENCH_PROGRAM:-$build/kestrune}" "$@"
