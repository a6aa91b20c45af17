#!/usr/bin/env bash
# The launcher window on the SDL3 stand-in under private X servers: its size on three screens
# (xwininfo), its title and 64 x 64 icon (xprop), the launcher picture against a screenshot of the
# live window, and keys and a click sent by xdotool at the
# canvas point times the window's scale.
# Usage: launcher_window_xvfb.sh PROBE STANDIN_FOLDER
set -euo pipefail
probe="$1"
standin="$2"
work="$(mktemp -d /tmp/launcher-xvfb-XXXXXX)"
xvfb_pid=""
probe_pid=""
cleanup() {
    [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "launcher_window_xvfb: $*" >&2
    exit 1
}

mkdir -p "$work/game"
printf game > "$work/game/GAME.EXE"
title="Velmar - Brask - 1.0 - Launcher"

start_x() {
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 300); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb gave no display"
    export DISPLAY=":$(head -n 1 "$work/display")"
}

stop_x() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    rm -f "$work/display"
}

start_probe() {
    # The pointer starts mid-screen, where it would select the row under it.
    xdotool mousemove 0 0
    rm -f "$work/out" "$work/Velmar.settings.ini"
    : > "$work/app.AppImage"
    APPIMAGE="$work/app.AppImage" LD_LIBRARY_PATH="$standin" SDL_VIDEODRIVER=x11 \
        "$probe" run "$work/game" > "$work/out" 2>&1 &
    probe_pid=$!
    window="$(timeout 30 xdotool search --sync --name "^$title\$" | head -n 1)" ||
        fail "no launcher window: $(cat "$work/out")"
    sleep 0.5
}

wait_probe() {
    for _ in $(seq 300); do
        kill -0 "$probe_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$probe_pid" 2>/dev/null && fail "the launcher didn't close"
    wait "$probe_pid" || true
    probe_pid=""
}

# Usable bounds are the whole screen without a window manager.
for case in "1920x1040 1280 960" "1366x728 640 480" "640x480 320 240"; do
    read -r screen width height <<<"$case"
    start_x "$screen"
    start_probe
    info="$(xwininfo -id "$window")"
    grep -q "Width: $width\$" <<<"$info" || fail "$screen: $info"
    grep -q "Height: $height\$" <<<"$info" || fail "$screen: $info"
    icon="$(xprop -id "$window" _NET_WM_ICON | head -c 200 || true)"
    grep -q "Icon (64 x 64)" <<<"$icon" || fail "$screen: icon $icon"
    xdotool key --window "$window" Escape
    wait_probe
    grep -q "^outcome=quit$" "$work/out" || fail "$screen: $(cat "$work/out")"
    [ ! -e "$work/Velmar.settings.ini" ] || fail "$screen: Escape wrote the settings"
    stop_x
done

# The launcher picture equals a screenshot of the live window showing the same screen. The
# window may not have drawn its first frame yet when it maps, so the screenshot is taken again
# until it matches or time runs out.
start_x 1366x728
APPIMAGE="$work/app.AppImage" LD_LIBRARY_PATH="$standin" SDL_VIDEODRIVER=x11 \
    RECOMP_SCRIPT="launcher:picture" RECOMP_OUT="$work" "$probe" picture "$work/game" \
    > "$work/out" 2>&1
grep -q "^launcher saved as picture.png$" "$work/out" || fail "picture: $(cat "$work/out")"
pngcheck -q "$work/picture.png" > /dev/null || fail "picture: pngcheck"
start_probe
difference="no screenshot"
for _ in $(seq 50); do
    import -window "$window" "$work/live.png"
    difference="$(compare -metric AE "$work/live.png" "$work/picture.png" null: 2>&1 || true)"
    [ "$difference" = "0" ] && break
    sleep 0.2
done
xdotool key --window "$window" Escape
wait_probe
[ "$difference" = "0" ] || fail "picture and screenshot differ in $difference pixels"
stop_x

# Scale 4: a click on the Display row (canvas y 112) toggles it, then Down to Start and Enter.
start_x 1920x1040
start_probe
xdotool mousemove --window "$window" 400 448 click 1
for _ in 1 2 3 4 5 6 7; do
    xdotool key --window "$window" Down
done
xdotool key --window "$window" Return
wait_probe
grep -q "^outcome=start$" "$work/out" || fail "start: $(cat "$work/out")"
grep -q "^fullscreen=1$" "$work/out" || fail "start: $(cat "$work/out")"
grep -q "^fullscreen=1$" "$work/Velmar.settings.ini" || fail "no settings written"
echo "launcher window checks passed"
