#!/usr/bin/env bash
# Runs a test program under an X server of its own, with a screen larger than the 1280 x 960
# game window: Xvfb picks a free display itself (-displayfd), so tests that run side by side
# never race for one.
set -euo pipefail

folder="$(mktemp -d /tmp/with-xvfb-XXXXXX)"
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$folder/display" \
    2>"$folder/xvfb.log" &
xvfb_pid=$!

# Xvfb writes the display number once it accepts clients.
for _ in $(seq 300); do
    if [ -s "$folder/display" ]; then
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        cat "$folder/xvfb.log" >&2
        echo "with_xvfb: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$folder/display" ]; then
    echo "with_xvfb: Xvfb gave no display within 30 seconds" >&2
    exit 1
fi
DISPLAY=":$(head -n 1 "$folder/display")"
export DISPLAY

"$@"
