#!/usr/bin/env bash
# Installs what is missing, builds Quorvel and runs it.
# Until the window lands, the program's job is the offline encoder: it turns a
# short generated stereo test tone into an MPX file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"

# 5 seconds: 1 kHz on the left only, 400 Hz on the right only, at 48 kHz.
sox -q -n -r 48000 -b 16 -c 2 build/test-tone.wav synth 5 sine 1000 sine 400 gain -6
build/release/tools/encode/quorvel-encode build/test-tone.wav build/test-tone-mpx.wav
echo "MPX written to $top/build/test-tone-mpx.wav"
