#!/usr/bin/env bash
# Takes a screenshot of the program's window while it streams and writes
# docs/screenshot.png. Runs the built program under a private X server (Xvfb),
# on the private sound server's devices (scripts/sound-server.sh) with music-like
# tones playing into the input: a copy of the program in a temporary folder, with
# a settings file beside it that names the devices; a synthetic click on Start.
#
#   bash scripts/screenshot.sh [build-dir]     (default: build/screenshot)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build/screenshot}

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v import >/dev/null || missing+=(imagemagick)
command -v xwininfo >/dev/null || missing+=(x11-utils)
command -v xdotool >/dev/null || missing+=(xdotool)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -x "$build/Quorvel" ]; then
    cmake -S . -B "$build" -G Ninja -DQUORVEL_BENCH=OFF >/dev/null
    cmake --build "$build" --target Quorvel -j 2
fi

work=$(mktemp -d)
cp "$build/Quorvel" "$work/Quorvel"
cat >"$work/Quorvel.ini" <<'EOF'
[Settings]
Top=0
Left=0
InputDevice=quorvel_a_in
OutputDevice=quorvel_b_out
38kSignal=860
EOF
program_pid=""
player_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    display_stop
    sound_server_stop
    rm -rf "$work"
}
trap cleanup EXIT
source scripts/sound-server.sh
source scripts/display.sh
sound_server_start
display_start
export DISPLAY=$QUORVEL_TEST_DISPLAY

# Two tones that rise and fall against each other, so the meters move.
sox -q -n -r 192000 -c 2 -b 16 -e signed -t raw - synth 60 sine 440 sine 660 tremolo 1.3 60 \
    remix 1v0.6 2v0.45 2>/dev/null |
    pacat --device=quorvel_a --rate=192000 --channels=2 --format=s16le --raw >/dev/null 2>&1 &
player_pid=$!

(cd "$work" && exec env QT_QPA_PLATFORM=xcb ./Quorvel >/dev/null 2>&1) &
program_pid=$!

window=""
for _ in $(seq 100); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Quorvel v/ {print $1; exit}')
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "the window did not appear" >&2
    exit 1
fi
# Start (the button's middle, in the window's own pixels), then let the
# meters tick and the peak read-out come.
xdotool mousemove --window "$window" 149 196 click 1
sleep 2.5
mkdir -p docs
xwininfo -id "$window" | sed -n 2p
import -window "$window" docs/screenshot.png
echo "wrote $top/docs/screenshot.png"
