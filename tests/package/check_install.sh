#!/usr/bin/env bash
# What an installation of Kestrune holds, and that it works where it was put:
#   check_install.sh tree BUILD VERSION   installs the build with DESTDIR into a temporary folder
#   check_install.sh deb BUILD VERSION    builds the two Debian packages and unpacks them there
# Either way the tree must hold exactly the expected files, its desktop entry, AppStream
# entry and manual pages must pass their checkers, the installed player must start
# from it and find its catalogue, and the installed server must serve its template.
set -euo pipefail
mode="$1"
build="$2"
version="$3"

work="$(mktemp -d /tmp/kestrune-package.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FEHLER: $*" >&2
  exit 1
}

root="$work/root"
case "$mode" in
  tree)
    DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" ||
      { cat "$work/install.log" >&2; fail "cmake --install"; }
    ;;
  deb)
    arch="$(dpkg --print-architecture)"
    cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log" >&2; fail "cpack"; }
    player="$work/deb/kestrune_${version}_${arch}.deb"
    server="$work/deb/kestrune-server_${version}_${arch}.deb"
    [[ -f "$player" && -f "$server" ]] || { ls "$work/deb" >&2; fail "package files missing"; }
    for deb in "$player" "$server"; do
      echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
      echo "  Depends: $(dpkg-deb -f "$deb" Depends)"
      dpkg-deb -x "$deb" "$root"
    done
    # dpkg-shlibdeps found the linked libraries; the run-time plugins are added by hand.
    depends="$(dpkg-deb -f "$player" Depends)"
    for want in libc6 libqt6widgets6 libpulse0 libcurl4 libavcodec libsqlite3-0 \
        libqt6sql6-sqlite qt6-image-formats-plugins fonts-dejavu-core qt6-translations-l10n; do
      [[ "$depends, " == *"$want"* ]] || fail "kestrune Depends lacks $want: $depends"
    done
    depends="$(dpkg-deb -f "$server" Depends)"
    for want in libc6 libqt6core6 libqt6sql6-sqlite libcurl4; do
      [[ "$depends" == *"$want"* ]] || fail "kestrune-server Depends lacks $want: $depends"
    done
    # The service runs on machines without a desktop.
    [[ "$depends" != *libqt6gui6* && "$depends" != *libqt6widgets6* ]] ||
      fail "kestrune-server depends on the GUI: $depends"
    # Installed programs carry no debug information.
    if grep -q '\.debug_info' <<<"$(readelf -S "$root/usr/bin/kestrune")"; then
      fail "kestrune is not stripped"
    fi
    ;;
  *) fail "usage: $0 tree|deb BUILD VERSION" ;;
esac

# Exactly these files, nothing else (no outbox of a test run, no test programs).
expected=(
  usr/bin/kestrune
  usr/bin/kestrune-server
  usr/share/applications/kestrune.desktop
  usr/share/metainfo/example.kestrune.Kestrune.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/kestrune.svg
  usr/share/kestrune/listdefault.ksl
  usr/share/kestrune/icon.png
  usr/share/kestrune/LIZENZEN-SENDERLISTE.txt
  usr/share/man/man1/kestrune.1.gz
  usr/share/man/man8/kestrune-server.8.gz
  usr/share/kestrune-server/listupdate.txt
  usr/share/kestrune-server/version.txt
  usr/share/kestrune-server/index.html
  usr/share/kestrune-server/hilfe.html
  usr/share/kestrune-server/download.html
  usr/share/kestrune-server/screenshot.png
  usr/share/doc/kestrune-server/kestrune-server.ini.example
  usr/share/doc/kestrune-server/kestrune-server.nginx
  usr/share/doc/kestrune/copyright
  usr/share/doc/kestrune/changelog.Debian.gz
  usr/share/doc/kestrune-server/copyright
  usr/share/doc/kestrune-server/changelog.Debian.gz
)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/kestrune.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
  fail "the installed files differ from the expected ones (< expected, > installed)"
for f in "${expected[@]}"; do [[ -s "$root/$f" ]] || fail "$f is empty"; done
for f in usr/bin/kestrune usr/bin/kestrune-server; do [[ -x "$root/$f" ]] || fail "$f is not executable"; done

# Each PNG has the size its folder names (width and height from the IHDR chunk).
for s in "${sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${s}x${s}/apps/kestrune.png"
  read -r -a wh < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((wh[0] << 24) | (wh[1] << 16) | (wh[2] << 8) | wh[3]))
  h=$(((wh[4] << 24) | (wh[5] << 16) | (wh[6] << 8) | wh[7]))
  [[ "$w" == "$s" && "$h" == "$s" ]] || fail "${s}x${s}/apps/kestrune.png is ${w}x${h}"
done

desktop-file-validate "$root/usr/share/applications/kestrune.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.kestrune.Kestrune.metainfo.xml" ||
  fail "appstreamcli validate"
# The tree as a whole: the entry's launchable desktop file and its icon are where it says.
appstreamcli validate-tree --no-net "$root" >"$work/tree.log" ||
  { cat "$work/tree.log" >&2; fail "appstreamcli validate-tree"; }
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/example.kestrune.Kestrune.metainfo.xml" ||
  fail "the AppStream entry does not name release $version"
for page in man1/kestrune.1.gz man8/kestrune-server.8.gz; do
  warnings="$(zcat "$root/usr/share/man/$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)"
  [[ -z "$warnings" ]] || fail "$page: $warnings"
done

# Debian policy's documents of each package: a machine-readable copyright file, and the
# Debian changelog naming this version, compressed at the highest level without file
# name and time (gzip header: flags 0, time 0, extra flags 2).
for pkg in kestrune kestrune-server; do
  doc="$root/usr/share/doc/$pkg"
  head -1 "$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$pkg: copyright is not in the machine-readable format"
  grep -q '^Files: \*$' "$doc/copyright" || fail "$pkg: copyright has no Files: * paragraph"
  gzip -t "$doc/changelog.Debian.gz" || fail "$pkg: changelog.Debian.gz is no gzip file"
  header="$(od -An -tx1 -j3 -N6 "$doc/changelog.Debian.gz" | tr -d ' \n')"
  [[ "$header" == 000000000002 ]] || fail "$pkg: changelog.Debian.gz carries a name or time ($header)"
  zcat "$doc/changelog.Debian.gz" >"$work/changelog"
  [[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" == "$version" ]] ||
    fail "$pkg: the Debian changelog does not name version $version"
done

# (grep -q reads from a here-string, not a pipe: with pipefail, a writer that gets
# SIGPIPE once grep has its match would fail the check now and then.)
# The station count the desktop entry, the AppStream entry, the manual page and the
# package description name is the number of stations in the installed catalogue.
stations="$(sqlite3 "$root/usr/share/kestrune/listdefault.ksl" \
  "SELECT count(*) FROM liste WHERE nr BETWEEN 1 AND 8000 AND senderurl <> ''")"
figure="$(printf '%d' "$stations" | sed -E ':a; s/([0-9])([0-9]{3})($| )/\1 \2\3/; ta')"
grep -q "Katalog von $figure Sendern" "$root/usr/share/applications/kestrune.desktop" ||
  fail "the desktop entry does not name the catalogue's $stations stations"
grep -q "Katalog von $figure Sendern" "$root/usr/share/metainfo/example.kestrune.Kestrune.metainfo.xml" ||
  fail "the AppStream entry does not name the catalogue's $stations stations"
grep -q "Katalog von ${figure/ /\\\\~} Sendern" <<<"$(zcat "$root/usr/share/man/man1/kestrune.1.gz")" ||
  fail "the manual page does not name the catalogue's $stations stations"
if [[ "$mode" == deb ]]; then
  grep -q "Katalog von $figure Sendern" <<<"$(dpkg-deb -f "$player" Description)" ||
    fail "the package description does not name the catalogue's $stations stations"
fi

# The installed player, started with a fresh home: it copies the installed catalogue into
# the data folder and starts up; SIGTERM then ends it the orderly way (settings written).
home="$work/home"
mkdir -p "$home/.config" "$work/runtime"
chmod 700 "$work/runtime"
echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"' >"$home/.config/user-dirs.dirs"
# Nothing is fetched while it runs; the address only keeps it off the network.
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=offscreen KESTRUNE_SERVER=http://127.0.0.1:9 \
  "$root/usr/bin/kestrune" >"$work/kestrune.log" 2>&1 &
player=$!
pids+=("$player")
# Start-up is over once the program catches SIGTERM: it installs that handler after the
# window is loaded, just before the event loop runs.
catches_sigterm() {
  local mask
  mask="$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null)" || return 1
  [[ -n "$mask" ]] && (((16#$mask >> 14) & 1))
}
for _ in $(seq 1 600); do
  catches_sigterm "$player" && break
  kill -0 "$player" 2>/dev/null || { cat "$work/kestrune.log" >&2; fail "kestrune ended during start-up"; }
  sleep 0.1
done
catches_sigterm "$player" || { cat "$work/kestrune.log" >&2; fail "kestrune did not finish its start-up"; }
list="$home/Dokumente/Kestrune/list.ksl"
cmp "$root/usr/share/kestrune/listdefault.ksl" "$list" ||
  fail "list.ksl is not the installed listdefault.ksl"
kill -TERM "$player"
status=0
wait "$player" || status=$?
[[ "$status" == 0 ]] || { cat "$work/kestrune.log" >&2; fail "kestrune ended with $status after SIGTERM"; }
grep -q '^AktNr=' "$home/.config/Kestrune/Kestrune.conf" ||
  fail "kestrune did not write its settings on SIGTERM"

# The installed server, run on a copy of its template as its manual page says.
cp -r "$root/usr/share/kestrune-server" "$work/srv"
"$root/usr/bin/kestrune-server" --root "$work/srv" --listen 127.0.0.1:0 >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
pids+=("$server_pid")
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's|^kestrune-server: http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server.out")"
  [[ -n "$port" ]] && break
  sleep 0.1
done
[[ -n "$port" ]] || { cat "$work/server.log" >&2; fail "kestrune-server did not start"; }
# One GET over bash's own TCP, without an HTTP client program; the answer's head is printed.
get() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$1" >&3
  tr -d '\r' <&3 >"$work/answer"
  exec 3<&-
  head -c 300 "$work/answer" | tr -d '\0'
}
answer="$(get /version.txt)"
[[ "$answer" == "HTTP/1.1 200"*$'\n\n'"$version" ]] || fail "/version.txt: $answer"
answer="$(get /screenshot.png)"
[[ "$answer" == "HTTP/1.1 200"*"image/png"* ]] || fail "/screenshot.png: $answer"
kill -TERM "$server_pid"
wait "$server_pid" || fail "kestrune-server ended with $? after SIGTERM"
echo "$mode: ${#expected[@]} files checked, player and server started from the installed tree"
