# shellcheck shell=bash
# A private sound server for the real-audio tests and for trying quorvel-run on
# a machine without a sound card. Source this file, then call
# sound_server_start; call sound_server_stop when done (scripts/test.sh traps it).
#
# It starts its own PulseAudio with two virtual devices, each a null sink at
# 192000 Hz whose ".monitor" source returns what was played into it:
#   quorvel_a  ALSA pcm nodes quorvel_a_out (play into it), quorvel_a_in (its monitor)
#   quorvel_b  ALSA pcm nodes quorvel_b_out, quorvel_b_in
# and pcm nodes quorvel_u_out / quorvel_u_in for a sink "quorvel_u" that a test
# may load and unload itself (a device that disappears during a stream).
# Beside them a sink at 48000 Hz, as a desktop server's default is, which
# resamples whatever is played into it:
#   quorvel_slow  ALSA pcm nodes quorvel_slow_out, quorvel_slow_in
# Nothing of the machine's own sound set-up is touched; it works as root, with
# no display, no D-Bus and no HOME.
#
# By hand, from the top of the tree (after building quorvel-run):
#   source scripts/sound-server.sh && sound_server_start
#   build/release/tools/run/quorvel-run --list-devices
#   build/release/tools/run/quorvel-run --in quorvel_a_in --out quorvel_b_out --seconds 60
#   paplay --device=quorvel_a some-192k-stereo.wav     # feed the encoder
#   parec --device=quorvel_b.monitor --raw --format=float32le --rate=192000 > mpx.raw
#   sound_server_stop
#
# Exported while it runs: PULSE_SERVER, PULSE_CLIENTCONFIG, ALSA_CONFIG_PATH,
# QUORVEL_SOUND_SERVER=1 (the server was promised: a real-audio test that cannot
# reach it fails), QUORVEL_SOUND_DIR (its temporary folder, with the server's
# log, server.log, and the PIDs of its processes) and QUORVEL_SOUND_SCRIPT (this
# file: the tests call sound_server_revive through it when the server died).

QUORVEL_SOUND_SINKS=(quorvel_a quorvel_b)
# Beside them, at a desktop server's rate: the one sink that resamples.
QUORVEL_SOUND_SLOW_SINK=quorvel_slow

_sound_server_log() { echo "sound-server: $*" >&2; }

# Waits up to $1 tenths of a second for the command after it to succeed.
_sound_server_wait() {
    local tenths=$1
    shift
    local i
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Stops one process by PID: TERM, up to 2 s, then KILL.
_sound_server_kill() {
    local pid=$1 i
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 20; i++)); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

_sound_server_write_config() {
    local dir=$1 sink
    # Shared memory and memfd off on both sides: every block goes through the
    # socket. With memfd on, this server aborted now and then in the middle of a
    # test run ("Cannot send block reference with non-registered memfd ID"), a
    # known fault of PulseAudio's memfd transport between clients that come and
    # go quickly; a private server for tests needs no zero-copy.
    # At real-time priority where the system grants it, as a station's server
    # runs: one at normal priority underruns on a loaded machine, which would
    # look like a fault of the program. Where it is refused the server says so
    # in its log and runs on at normal priority.
    cat >"$dir/daemon.conf" <<'EOF'
daemonize = no
use-pid-file = no
system-instance = no
high-priority = yes
realtime-scheduling = yes
realtime-priority = 9
exit-idle-time = -1
avoid-resampling = no
enable-shm = no
enable-memfd = no
default-sample-format = float32le
default-sample-rate = 192000
alternate-sample-rate = 192000
default-sample-channels = 2
log-target = stderr
EOF
    printf 'autospawn = no\nenable-shm = no\nenable-memfd = no\n' >"$dir/client.conf"
    {
        echo ".fail"
        echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/s"
        for sink in "${QUORVEL_SOUND_SINKS[@]}"; do
            echo "load-module module-null-sink sink_name=$sink rate=192000 channels=2" \
                "format=float32le channel_map=front-left,front-right"
        done
        echo "load-module module-null-sink sink_name=$QUORVEL_SOUND_SLOW_SINK rate=48000 channels=2" \
            "format=float32le channel_map=front-left,front-right"
    } >"$dir/server.pa"
    {
        for sink in "${QUORVEL_SOUND_SINKS[@]}" quorvel_u "$QUORVEL_SOUND_SLOW_SINK"; do
            echo "pcm.${sink}_out { type pulse device \"$sink\" }"
            echo "pcm.${sink}_in { type pulse device \"$sink.monitor\" }"
        done
        echo 'pcm.!default { type pulse }'
        echo 'ctl.!default { type pulse }'
    } >"$dir/alsa.conf"
}

# Every sink runs at its rate (192000 Hz, the slow one 48000 Hz) and renders in
# small blocks (latency < 50 ms).
_sound_server_sinks_ready() {
    local sink short long
    # Read whole first: with pipefail, a reader that stops early would fail the writer.
    short=$(pactl list sinks short) && long=$(pactl list sinks) || return 1
    for sink in "${QUORVEL_SOUND_SINKS[@]}"; do
        grep -q "^[0-9]*[[:space:]]$sink[[:space:]].*float32le 2ch 192000Hz" <<<"$short" || return 1
    done
    grep -q "^[0-9]*[[:space:]]$QUORVEL_SOUND_SLOW_SINK[[:space:]].*float32le 2ch 48000Hz" \
        <<<"$short" || return 1
    # "Latency: 1234 usec, configured ..." for every sink.
    awk '/^[[:space:]]*Latency:/ { if ($2 + 0 >= 50000) bad = 1; n++ }
         END { exit (n == 0 || bad) }' <<<"$long"
}

# The PIDs of the server and its monitor readers are kept in a file, not in the
# shell: a test process that brings a dead server back must be able to stop
# the old readers, and sound_server_stop must stop what the test started.
_sound_server_remember() { echo "$1" >>"$QUORVEL_SOUND_DIR/pids"; }

_sound_server_stop_processes() {
    local pids=() i
    [ -f "$QUORVEL_SOUND_DIR/pids" ] && mapfile -t pids <"$QUORVEL_SOUND_DIR/pids"
    # Readers first (they were remembered after the server), the server last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        _sound_server_kill "${pids[i]}"
    done
    rm -f "$QUORVEL_SOUND_DIR/pids"
}

# Starts the server and its readers in $QUORVEL_SOUND_DIR and waits until the
# sinks run; PULSE_SERVER and the other client variables must be exported.
_sound_server_launch() {
    rm -f "$QUORVEL_SOUND_DIR/s"
    (
        unset DISPLAY XDG_RUNTIME_DIR
        export PULSE_RUNTIME_PATH=$QUORVEL_SOUND_DIR/run PULSE_STATE_PATH=$QUORVEL_SOUND_DIR/state
        export PULSE_CONFIG=$QUORVEL_SOUND_DIR/daemon.conf XDG_CONFIG_HOME=$QUORVEL_SOUND_DIR/config
        export DBUS_SESSION_BUS_ADDRESS=unix:path=$QUORVEL_SOUND_DIR/no-bus
        exec pulseaudio -n -F "$QUORVEL_SOUND_DIR/server.pa" --daemonize=no --exit-idle-time=-1 \
            </dev/null >>"$QUORVEL_SOUND_DIR/server.log" 2>&1
    ) &
    local server=$!
    _sound_server_remember $server

    if ! _sound_server_wait 50 pactl info; then
        _sound_server_log "the server did not answer within 5 s; its log:"
        tail -n 20 "$QUORVEL_SOUND_DIR/server.log" >&2
        return 1
    fi
    # The server raises only its devices' threads to real-time priority. Its
    # main thread carries every client's audio over the socket (shared memory
    # is off), and at normal priority a thread like it came up to 100 ms late
    # on a busy machine: gaps that would look like the program's. Raised at the
    # devices' priority where the system allows; otherwise it runs on as it is.
    chrt -f -p 9 "$server" >/dev/null 2>&1 ||
        _sound_server_log "the server's main thread stays at normal priority (refused)"

    # With no stream asking for low latency a null sink renders in 2-second
    # blocks, and a new stream may then wait that long for its first callback.
    # A small reader on each monitor keeps the blocks short; suspending and
    # resuming the sink once makes it take the short blocks at once.
    local sink
    for sink in "${QUORVEL_SOUND_SINKS[@]}" "$QUORVEL_SOUND_SLOW_SINK"; do
        parec --device="$sink.monitor" --latency-msec=10 --raw >/dev/null 2>&1 </dev/null &
        _sound_server_remember $!
    done
    sleep 0.2
    for sink in "${QUORVEL_SOUND_SINKS[@]}" "$QUORVEL_SOUND_SLOW_SINK"; do
        pactl suspend-sink "$sink" 1 && pactl suspend-sink "$sink" 0
    done
    if ! _sound_server_wait 50 _sound_server_sinks_ready; then
        _sound_server_log "the sinks did not reach 192000 Hz with short blocks:"
        pactl list sinks short >&2
        return 1
    fi
    return 0
}

sound_server_start() {
    if [ -n "${QUORVEL_SOUND_DIR:-}" ]; then
        _sound_server_log "already running in $QUORVEL_SOUND_DIR"
        return 0
    fi
    command -v pulseaudio >/dev/null || { _sound_server_log "pulseaudio is not installed"; return 1; }
    # A short path: the socket's full path must stay under 100 bytes.
    QUORVEL_SOUND_DIR=$(mktemp -d /tmp/qvs.XXXXXX) || return 1
    export QUORVEL_SOUND_DIR  # its server.log tells what the server saw
    chmod 700 "$QUORVEL_SOUND_DIR"
    mkdir -m 700 "$QUORVEL_SOUND_DIR/run" "$QUORVEL_SOUND_DIR/state" "$QUORVEL_SOUND_DIR/config"
    _sound_server_write_config "$QUORVEL_SOUND_DIR"

    export PULSE_SERVER=unix:$QUORVEL_SOUND_DIR/s
    export PULSE_CLIENTCONFIG=$QUORVEL_SOUND_DIR/client.conf
    export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$QUORVEL_SOUND_DIR/alsa.conf
    # The tests bring a dead server back through sound_server_revive.
    QUORVEL_SOUND_SCRIPT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
    export QUORVEL_SOUND_SCRIPT

    if ! _sound_server_launch; then
        sound_server_stop
        return 1
    fi
    export QUORVEL_SOUND_SERVER=1
    _sound_server_log "running at $PULSE_SERVER"
    return 0
}

# Whether the server still answers; if not, shows why it ended (the end of its
# log), then starts it again in the same folder with the same devices. For the
# real-audio tests: a server that died once must not fail or skip the rest.
sound_server_revive() {
    [ -n "${QUORVEL_SOUND_DIR:-}" ] || { _sound_server_log "no server was started"; return 1; }
    pactl info >/dev/null 2>&1 && return 0
    _sound_server_log "the server at $PULSE_SERVER does not answer; the end of its log:"
    tail -n 30 "$QUORVEL_SOUND_DIR/server.log" >&2
    echo "--- restarted $(date -u +%T) ---" >>"$QUORVEL_SOUND_DIR/server.log"
    _sound_server_stop_processes
    if ! _sound_server_launch; then
        _sound_server_stop_processes
        return 1
    fi
    _sound_server_log "running again at $PULSE_SERVER"
    return 0
}

# After the tests: how often the server had to be brought back, and, if it is
# gone now, why (the end of its log). Fails when it is gone.
sound_server_report() {
    [ -n "${QUORVEL_SOUND_DIR:-}" ] || return 0
    local restarts
    restarts=$(grep -c -e '--- restarted' "$QUORVEL_SOUND_DIR/server.log" 2>/dev/null || true)
    [ "${restarts:-0}" -gt 0 ] && _sound_server_log "the server was restarted $restarts time(s) during the run"
    pactl info >/dev/null 2>&1 && return 0
    _sound_server_log "the server is no longer running; the end of its log:"
    tail -n 30 "$QUORVEL_SOUND_DIR/server.log" >&2
    return 1
}

sound_server_stop() {
    [ -n "${QUORVEL_SOUND_DIR:-}" ] || return 0
    _sound_server_stop_processes
    rm -rf "$QUORVEL_SOUND_DIR"
    unset QUORVEL_SOUND_DIR QUORVEL_SOUND_SERVER QUORVEL_SOUND_SCRIPT
    unset PULSE_SERVER PULSE_CLIENTCONFIG ALSA_CONFIG_PATH
    return 0
}
