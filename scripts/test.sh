#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# The tests get a PulseAudio daemon of their own whose default sink is a null sink
# (PULSE_SERVER), a session bus of their own (DBUS_SESSION_BUS_ADDRESS), an X server
# for the few tests that need a real window (KESTRUNE_TEST_DISPLAY), and Qt's offscreen
# platform for everything else.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRUNE_BUILD_DIR:-$root/build}"
if [[ "${1:-}" != "--no-build" ]]; then
  bash "$root/scripts/install-deps.sh" "$root/scripts/debian-packages-test.txt"
  # Line tables only: backtraces keep their lines, and the build is about a fifth faster.
  bash "$root/scripts/build.sh" -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_BENCH=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
fi

work="$(mktemp -d /tmp/kestrune-test.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private sound server with a null sink; its monitor shows what really came out.
mkdir -p "$work/pulse"
export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=nullsink rate=44100" \
  >"$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if pactl info >/dev/null 2>&1; then
  pactl set-default-sink nullsink
  export KESTRUNE_TEST_PULSE=1
else
  echo "PulseAudio startete nicht:" >&2
  cat "$work/pulse.log" >&2
  exit 1
fi

# A private session bus for the media controls and notifications; it starts no
# services on demand, so nothing answers on it but what the tests put there.
mkdir -p "$work/dbus"
cat >"$work/dbus/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/dbus/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/dbus/session.conf" --nofork --nopidfile >"$work/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [[ -S "$work/dbus/bus" ]] && break
  sleep 0.1
done
if [[ -S "$work/dbus/bus" ]]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/dbus/bus"
else
  echo "dbus-daemon startete nicht:" >&2
  cat "$work/dbus.log" >&2
  exit 1
fi

# An X server for the tests that need a real window.
for d in $(seq 91 120); do
  [[ -e "/tmp/.X11-unix/X$d" || -e "/tmp/.X$d-lock" ]] && continue
  Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  export KESTRUNE_TEST_DISPLAY=":$d"
  break
done

export QT_QPA_PLATFORM=offscreen
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
# shellcheck disable=SC2086
# One more than the cores: many tests wait on servers and streams rather than compute.
ctest --output-on-failure --timeout 600 -j "$(( $(nproc) + 1 ))" ${KESTRUNE_CTEST_ARGS:-}
