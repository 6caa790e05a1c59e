#!/usr/bin/env bash
# The signal chain on 64-bit ARM: cross-builds the signal tests and
# quorvel-encode with Debian's aarch64 toolchain, runs them under qemu-user and
# compares quorvel-encode's output byte for byte with an x86-64 build of the
# same sources, for several option sets on 192 kHz 16-bit input.
#
# Installs what it needs when it is missing (the cross compiler, qemu-user and
# the :arm64 library packages). Build trees: build/arm64 and build/arm64-host.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${QUORVEL_JOBS:-2}

# Each step ends with the seconds it took, for the check's budget.
step_name='' step_started=$SECONDS
step_took() { [[ -z $step_name ]] || echo "-- $step_name: $((SECONDS - step_started)) s"; }
step() {
    step_took
    step_name=$* step_started=$SECONDS
    printf '\n== %s\n' "$*"
}

# --- packages -----------------------------------------------------------------
need_packages=()
command -v aarch64-linux-gnu-g++ >/dev/null || need_packages+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || need_packages+=(qemu-user)
command -v python3 >/dev/null || need_packages+=(python3)  # writes the test inputs
for package in libsndfile1-dev:arm64 libsoxr-dev:arm64 libgtest-dev:arm64; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        need_packages+=("$package")
done
if ((${#need_packages[@]})); then
    step "installing ${need_packages[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        dpkg --add-architecture arm64
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need_packages[@]}"
fi

# The :arm64 packages' own loader and libraries, at their usual paths, as the
# toolchain file says why: not the cross compiler's copies.
emulator=(qemu-aarch64 -L /)

# --- builds -------------------------------------------------------------------
# Neither build needs the sound card layer or the window; both the same type.
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WINDOW=OFF -DQUORVEL_AUDIO=OFF
        -DQUORVEL_ENCODE_TOOL=ON -DQUORVEL_BENCH=OFF)
step "cross build for aarch64 (build/arm64)"
cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    "${common[@]}" >/dev/null
cmake --build build/arm64 --target signal_tests quorvel-encode quorvel_tools_tests -j"$jobs"
step "x86-64 build of quorvel-encode to compare with (build/arm64-host)"
cmake -S . -B build/arm64-host "${common[@]}" >/dev/null
cmake --build build/arm64-host --target quorvel-encode -j"$jobs"

aarch64-linux-gnu-readelf -h build/arm64/tools/encode/quorvel-encode | grep -q AArch64 ||
    { echo "build/arm64 did not produce an aarch64 program"; exit 1; }

# --- tests under qemu -----------------------------------------------------------
passed=0 failed=0
check() {  # name, command...
    local name=$1; shift
    if "$@"; then
        passed=$((passed + 1)); echo "ok: $name"
    else
        failed=$((failed + 1)); echo "FAILED: $name"
    fi
}

step "signal tests under qemu-aarch64"
check "signal tests (aarch64)" "${emulator[@]}" build/arm64/tests/signal/signal_tests --gtest_brief=1
# Every suite, those that start quorvel-encode too (the tests run it through
# the same emulator), but the RDS and carrier-separation suites: they decode
# long stretches of the encoder's output, which the byte comparison below
# proves the same on both processors, and would double this step under qemu.
# The MPX power limit's suite encodes over a minute of programme per case:
# about five minutes under qemu, so it is judged on x86-64 only.
# As root the unreadable-input test hands the encoder to setpriv, a program of
# this machine that cannot start an aarch64 one.
step "quorvel-encode's tests under qemu-aarch64"
skipped="EncodeRds.*:CarrierSeparation.*:MpxPowerLimit.*"
((EUID == 0)) && skipped+=":EncodeTool.UnreadableInputIsReported"
check "quorvel-encode tests (aarch64)" "${emulator[@]}" \
    build/arm64/tests/tools/quorvel_tools_tests --gtest_brief=1 --gtest_filter="-$skipped"

# --- the same bits --------------------------------------------------------------
step "quorvel-encode on aarch64 against x86-64, byte for byte"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 192 kHz 16-bit stereo, no resampling: 1.5 s of two tones, a sweep through the
# cut-off, a stretch at full scale (clipper and limit) and silence, different
# in each channel; and a short file whose last block is partial.
python3 - "$work" <<'PY'
import math, struct, sys, wave, random
def write(name, frames):
    with wave.open(f"{sys.argv[1]}/{name}", "wb") as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(192000)
        w.writeframes(b"".join(struct.pack("<hh", l, r) for l, r in frames))
rng = random.Random(11)
def clamp(v): return max(-32768, min(32767, int(round(v))))
frames = []
for n in range(288000):
    t = n / 192000
    if n < 96000:
        left = 12000 * math.sin(2 * math.pi * 1000 * t) + 3000 * rng.uniform(-1, 1)
        right = 9000 * math.sin(2 * math.pi * (400 + 20000 * t) * t)
    elif n < 192000:
        left = 40000 * math.sin(2 * math.pi * 3000 * t)
        right = -32768 if (n // 50) % 2 else 32767
    elif n < 240000:
        left = right = 0
    else:
        left = 20000 * math.sin(2 * math.pi * 15500 * t)
        right = 20000 * math.sin(2 * math.pi * 7000 * t + 1)
    frames.append((clamp(left), clamp(right)))
write("music.wav", frames)
write("short.wav", frames[100000:100000 + 12345])
PY
# RadioText with a character outside ASCII, which the RDS character table maps.
printf 'Caf\xc3\xa9 music all night on Quorvel FM\n' >"$work/radiotext.txt"
# Everything but --rds-ct, whose clock time depends on when each run starts.
option_sets=(
    ""
    "--75us"
    "--no-preemphasis --no-clipper"
    "--no-cutoff --level38k 86"
    "--no-preemphasis --no-clipper --no-cutoff --level38k 200"
    "--level38k 0.1 --raw"
    "--precise-carriers"
    "--precise-carriers --level38k 86 --rds-pi C0DE --rds-ps Quorvel --rds-pty 10 --rds-tp "\
"--rds-ta --rds-level 10 --rds-rt-file $work/radiotext.txt"
    "--75us --rds-pi 1 --rds-rt Tonight --rds-level 0.1 --raw"
)
for input in music.wav short.wav; do
    for options in "${option_sets[@]}"; do
        name="$input ${options:-(defaults)}"
        name=${name//"$work/"/}
        # shellcheck disable=SC2086
        build/arm64-host/tools/encode/quorvel-encode "$work/$input" "$work/x86" $options >/dev/null
        # shellcheck disable=SC2086
        "${emulator[@]}" build/arm64/tools/encode/quorvel-encode "$work/$input" "$work/arm64" \
            $options >/dev/null
        check "same bits: $name ($(stat -c %s "$work/x86") bytes)" cmp "$work/x86" "$work/arm64"
    done
done

step_took
echo
echo "arm64: $passed passed, $failed failed in $SECONDS s"
((failed == 0))
