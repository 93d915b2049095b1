#!/usr/bin/env bash
# Pictures of Gestly as a user meets it, for the README: gestly-demo (the program with a fake camera
# showing an open palm) on a private X server with trayer as the tray, its tray menu opened by a click.
# Writes docs/screenshots/tray-menu.png (the tray and its menu) and docs/screenshots/desktop.png (the whole
# screen: the menu and the settings window of a first run). Needs what scripts/test installs.
# Usage: tools/screenshots-demo.sh [build-dir]   (default build/release, the build of scripts/run)
source "$(dirname "$0")/../scripts/lib.sh"

dir="${1:-build/release}"
out="$GESTLY_ROOT/docs/screenshots"
[ -f "$GESTLY_ROOT/$dir/CMakeCache.txt" ] || configure "$dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$GESTLY_ROOT/$dir" -j "$GESTLY_JOBS" --target gestly-demo >/dev/null || die "building gestly-demo failed"
mkdir -p "$out"

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command until it succeeds, for at most $1 seconds.
wait_for() {
  local seconds="$1"; shift
  for _ in $(seq $((seconds * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || die "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
bus="$(dbus-daemon --config-file="$(private_bus_config "$work/bus")" --fork --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
pids+=("$(sed -n 2p <<<"$bus")")
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work" QT_QPA_PLATFORM=xcb
mkdir -m 0700 "$XDG_RUNTIME_DIR"
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)
wait_for 10 bash -c 'xwininfo -root -tree | grep -q "(\"panel\" \"trayer\")"' || die "trayer did not start"

"$GESTLY_ROOT/$dir/tools/demo/gestly-demo" --seconds 600 >"$work/demo.log" 2>&1 &
pids+=($!)
icon() { xwininfo -root -tree | grep -A6 '("panel" "trayer")' | grep '"gestly-demo"'; }
wait_for 30 icon || die "no tray icon: $(cat "$work/demo.log")"
# The palm named in the status line, as it is shown once the camera has seen it.
wait_for 60 bash -c 'grep -q "practice: openPalm" "$TMPDIR"/gestly-demo-*/state/Gestly/gestly.log' \
  || die "the demo camera's palm was not named"
wait_for 10 xdotool search --onlyvisible --name '^Gestly Settings$' || die "no settings window"

# A right click on the tray icon opens the menu.
read -r x y w h < <(icon | sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\3 \4 \1 \2/')
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
menu() { xwininfo -root -tree | grep '("gestly-demo" "Gestly")' | grep -v 'Gestly Settings' \
  | awk '{ split($(NF-1), g, /[x+]/); if (g[2] > 60) print }' | head -n1; }
wait_for 10 menu || die "the tray menu did not open"
read -r mw mh mx my < <(menu | sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/')
sleep 0.5  # the menu's first paint

# The menu with the tray above it, up to the screen's right edge.
left=$((mx - 16)); width=$((1280 - left)); height=$((my + mh + 16))
import -window root -crop "${width}x${height}+${left}+0" +repage "$out/tray-menu.png"
import -window root "$out/desktop.png"
say "wrote $out/tray-menu.png and $out/desktop.png"
