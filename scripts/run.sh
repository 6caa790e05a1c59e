#!/usr/bin/env bash
# Installs what is missing, builds Quorvel and runs it.
# With no desktop to show the window on (no DISPLAY or WAYLAND_DISPLAY), it
# shows what the encoder does instead: it turns a short generated stereo test
# tone into an MPX file with the offline encoder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target Quorvel quorvel-encode quorvel-run

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/release/Quorvel
fi

echo "No desktop found: encoding a test tone with the offline encoder instead."
# 5 seconds: 1 kHz on the left only, 400 Hz on the right only, at 48 kHz.
sox -q -n -r 48000 -b 16 -c 2 build/test-tone.wav synth 5 sine 1000 sine 400 gain -6
build/release/tools/encode/quorvel-encode build/test-tone.wav build/test-tone-mpx.wav
echo "MPX written to $top/build/test-tone-mpx.wav"
