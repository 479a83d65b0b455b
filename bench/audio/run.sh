#!/usr/bin/env bash
# Runs the audio engine benchmark against a private PulseAudio daemon whose default
# sink is a null sink, as the tests do. Arguments go to the benchmark:
# [seconds of playing per run (30)] [runs (3)] [media folder]
# With --player first, the player in the main window is measured instead; with
# --titles first, memory per title (kestrune_title_soak: engine|window [titles] ...);
# with --soak first, the player left running with titles and recording
# (kestrune_soak: [minutes (10)] [--hour] [--drop-every S] [--no-sound]).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KESTRUNE_BUILD_DIR:-$root/build}"
work="$(mktemp -d /tmp/kestrune-bench.XXXXXX)"
pulse_pid=""
cleanup() {
  [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/pulse" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=nullsink rate=44100" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink nullsink
export SDL_AUDIODRIVER=pulseaudio
if [[ "${1:-}" == "--player" ]]; then
  shift
  "$build/kestrune_player_bench" "$@" # not exec: the trap ends the sound server
  exit 0
fi
if [[ "${1:-}" == "--soak" ]]; then
  shift
  "$build/kestrune_soak" "$@" # not exec: the trap ends the sound server
  exit 0
fi
if [[ "${1:-}" == "--titles" ]]; then
  shift
  "$build/kestrune_title_soak" "$@" # not exec: the trap ends the sound server
  exit 0
fi
"$build/kestrune_audio_bench" "$@"
