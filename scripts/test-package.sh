#!/usr/bin/env bash
# Builds the Debian package from an optimised tree without sanitizers
# (build/package), checks the service unit with systemd-analyze, installs the
# package on this machine with apt-get, uses what it installed from the
# installed paths and removes it again, whatever happened in between.
#   bash scripts/test-package.sh
# Needs root (or sudo) for apt-get. Refuses to run where a quorvel package is
# installed already: that installation is not this script's to remove.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Other work on the machine may hold dpkg's lock for a while: wait for it.
apt_get() { "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 "$@"; }

fail() {
    echo "test-package: FAILED: $*" >&2
    exit 1
}
step() { echo "test-package: $*"; }

# What this script uses beyond the build's own packages: systemd-analyze,
# dpkg-shlibdeps (the package's computed Depends), man and a desktop-entry checker.
bash scripts/install-deps.sh
tools=(systemd dpkg-dev man-db desktop-file-utils)
missing=()
for pkg in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    step "installing ${missing[*]}"
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'installed'; then
    fail "a quorvel package is installed already; remove it first (apt-get purge quorvel)"
fi

# --- the package ------------------------------------------------------------
# Installing does not rebuild every test: only what the package holds is built.
tree=build/package
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=OFF \
    -DQUORVEL_SANITIZE= -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$tree" -j "$(nproc)" --target Quorvel quorvel-encode quorvel-run quorvel_man_pages
rm -f "$tree"/quorvel_*.deb
(cd "$tree" && cpack -G DEB >/dev/null)
debs=("$tree"/quorvel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single quorvel_*.deb"
deb=$(realpath "${debs[0]}")
step "built $deb"

# The library packages must come from dpkg-shlibdeps, not from nothing.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libportaudio2 libsndfile1 libsoxr0 libqt6widgets6; do
    [[ ", $depends," == *", $lib "* ]] || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "Section is not sound"

# --- install, and always remove again ------------------------------------------
work=$(mktemp -d)
installed=0
# A sound server of its own, also when the caller runs one: stopping it at the
# end must not stop the caller's.
unset QUORVEL_SOUND_DIR QUORVEL_SOUND_SERVER QUORVEL_SOUND_SCRIPT PULSE_SERVER PULSE_CLIENTCONFIG
unset ALSA_CONFIG_PATH
source scripts/sound-server.sh
remove_package() {
    if [ "$installed" -eq 1 ]; then
        step "removing the package"
        apt_get purge -y -qq quorvel >/dev/null || true
        installed=0
    fi
}
cleanup() {
    sound_server_stop
    remove_package
    rm -rf "$work"
}
trap cleanup EXIT

installed=1  # from here on a half-done installation is removed as well
apt_get install -y -qq --no-install-recommends "$deb" >/dev/null
dpkg-query -W -f='${Status}' quorvel | grep -q 'install ok installed' || fail "apt-get did not install quorvel"
step "installed; dpkg -L quorvel:"
mapfile -t listed < <(dpkg -L quorvel)

# Every file the package should hold is listed by dpkg, and is where it says.
path_of() {  # the listed path that ends in $1
    local path
    for path in "${listed[@]}"; do
        [[ $path == *"$1" ]] && { echo "$path"; return 0; }
    done
    return 1
}
declare -A expected=(
    [program]=/bin/Quorvel
    [run]=/bin/quorvel-run
    [encode]=/bin/quorvel-encode
    [desktop]=/share/applications/quorvel.desktop
    [icon]=/share/icons/hicolor/scalable/apps/quorvel.svg
    [unit]=/systemd/system/quorvel-run@.service
    [man_run]=/man/man1/quorvel-run.1.gz
    [man_encode]=/man/man1/quorvel-encode.1.gz
)
declare -A at
for key in "${!expected[@]}"; do
    at[$key]=$(path_of "${expected[$key]}") || fail "dpkg -L lists no ${expected[$key]}"
    [ -f "${at[$key]}" ] || fail "${at[$key]} is listed but not there"
    echo "  ${at[$key]}"
done
for key in program run encode; do
    [ -x "${at[$key]}" ] || fail "${at[$key]} is not executable"
    ! ldd "${at[$key]}" | grep -q 'not found' || fail "${at[$key]} misses libraries: $(ldd "${at[$key]}" | grep 'not found')"
done

# --- the desktop entry and icon -------------------------------------------------
desktop-file-validate "${at[desktop]}" || fail "the desktop entry is not valid"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "${at[desktop]}")
icon_name=$(sed -n 's/^Icon=//p' "${at[desktop]}")
[ "$(basename "${at[program]}")" = "$exec_name" ] && [ "$(dirname "${at[program]}")" = /usr/bin ] ||
    fail "the desktop entry starts \"$exec_name\", which is not the installed ${at[program]}"
[ "$(basename "${at[icon]}" .svg)" = "$icon_name" ] ||
    fail "the desktop entry names icon \"$icon_name\", the package holds ${at[icon]}"

# --- the service unit -------------------------------------------------------------
# systemd-analyze verify works without a running service manager, but most
# faults (unknown keys, bad values) are only printed, with exit status 0: any
# line about the unit is a fault here. A copy with a known fault first proves
# that verify reads such a unit on this machine at all.
verify() {  # unit path -> prints the diagnostics, returns verify's status
    local out status=0
    out=$(systemd-analyze verify "$1" 2>&1) || status=$?
    printf '%s' "$out"
    return $status
}
mkdir -p "$work/units"
sed 's/^WatchdogSec=.*/&\nWatchdogSecs=10s/' "${at[unit]}" >"$work/units/quorvel-run@.service"
control=$(verify "$work/units/quorvel-run@probe.service" || true)
[[ $control == *WatchdogSecs* ]] ||
    fail "systemd-analyze verify does not report a misspelt key here, so it proves nothing: $control"
instance_unit=$(dirname "${at[unit]}")/quorvel-run@studio.service
if ! diagnostics=$(verify "$instance_unit") || [ -n "$diagnostics" ]; then
    fail "systemd-analyze verify on $instance_unit: $diagnostics"
fi
step "systemd-analyze verify: quorvel-run@studio.service is clean"
grep -q "^ExecStart=${at[run]} " "${at[unit]}" || fail "the unit does not start the installed ${at[run]}"
# The hardening is weighed by systemd itself; a unit that loses it fails here.
security=$(systemd-analyze security --offline=true --threshold=20 "$instance_unit" 2>&1) ||
    fail "the unit's exposure rose above 2.0: $(tail -1 <<<"$security")"
step "$(grep 'Overall exposure' <<<"$security")"

# --- the manual pages -------------------------------------------------------------
for tool in run encode; do
    page=${at[man_$tool]}
    # Among every page of that name man knows (a local installation may hold one too).
    man -aw "quorvel-$tool" 2>/dev/null | grep -qxF "$page" ||
        fail "man quorvel-$tool does not find $page: $(man -aw "quorvel-$tool" 2>&1)"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "$page: $warnings"
    # Every option the tool's --help names is described in its page.
    text=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null)
    while read -r option; do
        grep -qF -- "$option" <<<"$text" || fail "$page does not describe $option"
    done < <("${at[$tool]}" --help | grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u)
done
step "man pages: found by man, free of warnings, every --help option described"

# --- the tools, from where they were installed ----------------------------------------
cd "$work"
sox -n -r 192000 -b 16 -c 2 tone.wav synth 0.5 sine 1000 sine 400
"${at[encode]}" tone.wav mpx.wav --75us --level38k 86 >encode.log || fail "quorvel-encode failed: $(cat encode.log)"
[ "$(soxi -V1 -r mpx.wav)" = 192000 ] && [ "$(soxi -V1 -c mpx.wav)" = 2 ] && [ "$(soxi -V1 -e mpx.wav)" = "Floating Point PCM" ] ||
    fail "mpx.wav is not a 192000 Hz float stereo WAV: $(soxi mpx.wav)"
[ "$(soxi -V1 -s mpx.wav)" = 96000 ] || fail "mpx.wav holds $(soxi -V1 -s mpx.wav) frames, not 96000"
# The installed program is the build's program: the same output, bit for bit.
"$top/$tree/tools/encode/quorvel-encode" tone.wav built.wav --75us --level38k 86 >/dev/null
cmp -s mpx.wav built.wav || fail "the installed quorvel-encode encodes differently from the build's"
step "quorvel-encode: $(cat encode.log)"
cd "$top"

sound_server_start || fail "the private sound server did not start"
devices=$("${at[run]}" --list-devices) || fail "quorvel-run --list-devices failed: $devices"
for device in quorvel_a_in quorvel_b_out; do
    grep -q "$device" <<<"$devices" || fail "quorvel-run --list-devices does not list $device: $devices"
done
step "quorvel-run --list-devices lists the private server's devices"
sound_server_stop

# --- removal leaves nothing behind --------------------------------------------------
remove_package
! dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'installed' || fail "quorvel is still installed"
for key in "${!at[@]}"; do
    [ ! -e "${at[$key]}" ] || fail "${at[$key]} is still there after removal"
done
step "removed; every installed file is gone"
echo "test-package: OK"
