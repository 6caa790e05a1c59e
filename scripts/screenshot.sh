#!/usr/bin/env bash
# Takes a screenshot of the program's window and writes docs/screenshot.png.
# Runs the built program under a private X server (Xvfb) with a fresh settings
# file: a copy of the program in a temporary folder, so the settings file
# beside it is new.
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
display=:$((90 + RANDOM % 100))
xvfb_pid=""
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do
    xwininfo -root >/dev/null 2>&1 && break
    sleep 0.1
done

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
# Let the meters tick and the read-out come once.
sleep 1.5
mkdir -p docs
xwininfo -id "$window" | sed -n 2p
import -window "$window" docs/screenshot.png
echo "wrote $top/docs/screenshot.png"
