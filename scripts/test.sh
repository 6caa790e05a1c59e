#!/usr/bin/env bash
# Installs what is missing, builds the tests and runs every one of them:
#   build/asan     everything under AddressSanitizer + UBSan
#   build/tsan     the threaded engine, the PortAudio layer and the window's
#                  streams under ThreadSanitizer
#   build/release  the long virtual-time soaks, optimised
#   build/debug    the signal chain's and the RDS receiver's tests, unoptimised,
#                  built with clang
# The real-audio tests run against a private sound server that this script
# starts and always stops again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/install-deps.sh

jobs=$(nproc)
build() {  # tree, targets ("all" for every one), extra cmake options...
    local tree=$1 targets=$2
    shift 2
    cmake -S . -B "build/$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BENCH=OFF "$@" >/dev/null
    cmake --build "build/$tree" -j "$jobs" --target $targets
}
build asan all -DQUORVEL_SANITIZE=address
# ThreadSanitizer over what runs on several threads: the engine, the PortAudio
# layer (its callbacks, notification threads and queues, against the private
# server), quorvel-run's parts (its host takes the engine's messages from device
# threads) and the window's host with streams on device threads, with RDS
# published to the encoder while it runs.
tsan_targets="quorvel_engine_threaded_tests quorvel_audio_unit_tests quorvel_audio_device_tests"
tsan_targets+=" quorvel_audio_e2e_tests window_form_tests quorvel_run_tests"
build tsan "$tsan_targets" -DQUORVEL_SANITIZE=thread
build release quorvel_engine_soak_tests -DQUORVEL_WINDOW=OFF -DQUORVEL_AUDIO=OFF
# Unoptimised and with the other compiler: code that builds only when the
# optimiser inlines it (an intrinsic that wants a constant) is caught here.
CXX=clang++ build debug "signal_tests signal_rds_tests rds_decoder_tests" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_WINDOW=OFF -DQUORVEL_AUDIO=OFF

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp

# Exports PULSE_SERVER, ALSA_CONFIG_PATH and QUORVEL_SOUND_SERVER for the tests:
# the real-audio tests are promised a server, and fail without one.
source scripts/sound-server.sh
# The tests of the built program open its real window on a private X display.
source scripts/display.sh
# The clean-up never decides the result: a display or server that has ended
# already (wait then answers 127) must not turn a passing run into a failure.
trap 'sound_server_stop || true; display_stop || true' EXIT
if ! sound_server_start; then
    echo "the private sound server did not start: the real-audio tests cannot run" >&2
    exit 1
fi
if ! display_start; then
    echo "the test display did not start: the tests of the program cannot run" >&2
    exit 1
fi

status=0
ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE soak || status=1
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L 'threaded|audio|realaudio' ||
    status=1
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^window\.MainForm(Stream|Rds)' || status=1
ctest --test-dir build/release --output-on-failure -j "$jobs" -L soak || status=1
ctest --test-dir build/debug --output-on-failure -j "$jobs" -L 'signal|rds' || status=1
sound_server_report || status=1
# The Debian package, installed, tried from its installed paths and removed.
bash scripts/test-package.sh || status=1
# The signal chain and quorvel-encode for 64-bit ARM, under qemu: the same bits.
bash scripts/test-arm64.sh || status=1
exit $status
