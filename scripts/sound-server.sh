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
# Nothing of the machine's own sound set-up is touched; it works as root, with
# no display, no D-Bus and no HOME.
#
# By hand, from the top of the tree (after building quorvel-run):
#   source scripts/sound-server.sh && sound_server_start
#   build/audio/tools/run/quorvel-run --list-devices
#   build/audio/tools/run/quorvel-run --in quorvel_a_in --out quorvel_b_out --seconds 60
#   paplay --device=quorvel_a some-192k-stereo.wav     # feed the encoder
#   parec --device=quorvel_b.monitor --raw --format=float32le --rate=192000 > mpx.raw
#   sound_server_stop
#
# Exported while it runs: PULSE_SERVER, PULSE_CLIENTCONFIG, ALSA_CONFIG_PATH,
# QUORVEL_SOUND_SERVER=1 (the real-audio tests skip themselves without it) and
# QUORVEL_SOUND_DIR (its temporary folder, with the server's log, server.log).

QUORVEL_SOUND_SINKS=(quorvel_a quorvel_b)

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
    cat >"$dir/daemon.conf" <<'EOF'
daemonize = no
use-pid-file = no
system-instance = no
high-priority = no
realtime-scheduling = no
exit-idle-time = -1
avoid-resampling = no
default-sample-format = float32le
default-sample-rate = 192000
alternate-sample-rate = 192000
default-sample-channels = 2
log-target = stderr
EOF
    printf 'autospawn = no\n' >"$dir/client.conf"
    {
        echo ".fail"
        echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/s"
        for sink in "${QUORVEL_SOUND_SINKS[@]}"; do
            echo "load-module module-null-sink sink_name=$sink rate=192000 channels=2" \
                "format=float32le channel_map=front-left,front-right"
        done
    } >"$dir/server.pa"
    {
        for sink in "${QUORVEL_SOUND_SINKS[@]}" quorvel_u; do
            echo "pcm.${sink}_out { type pulse device \"$sink\" }"
            echo "pcm.${sink}_in { type pulse device \"$sink.monitor\" }"
        done
        echo 'pcm.!default { type pulse }'
        echo 'ctl.!default { type pulse }'
    } >"$dir/alsa.conf"
}

# Every sink runs at 192000 Hz and renders in small blocks (latency < 50 ms).
_sound_server_sinks_ready() {
    local sink short long
    # Read whole first: with pipefail, a reader that stops early would fail the writer.
    short=$(pactl list sinks short) && long=$(pactl list sinks) || return 1
    for sink in "${QUORVEL_SOUND_SINKS[@]}"; do
        grep -q "^[0-9]*[[:space:]]$sink[[:space:]].*float32le 2ch 192000Hz" <<<"$short" || return 1
    done
    # "Latency: 1234 usec, configured ..." for every sink.
    awk '/^[[:space:]]*Latency:/ { if ($2 + 0 >= 50000) bad = 1; n++ }
         END { exit (n == 0 || bad) }' <<<"$long"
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
    QUORVEL_SOUND_PIDS=()
    _sound_server_write_config "$QUORVEL_SOUND_DIR"

    (
        unset DISPLAY XDG_RUNTIME_DIR
        export PULSE_RUNTIME_PATH=$QUORVEL_SOUND_DIR/run PULSE_STATE_PATH=$QUORVEL_SOUND_DIR/state
        export PULSE_CONFIG=$QUORVEL_SOUND_DIR/daemon.conf XDG_CONFIG_HOME=$QUORVEL_SOUND_DIR/config
        export DBUS_SESSION_BUS_ADDRESS=unix:path=$QUORVEL_SOUND_DIR/no-bus
        exec pulseaudio -n -F "$QUORVEL_SOUND_DIR/server.pa" --daemonize=no --exit-idle-time=-1 \
            </dev/null >"$QUORVEL_SOUND_DIR/server.log" 2>&1
    ) &
    QUORVEL_SOUND_PIDS+=($!)

    export PULSE_SERVER=unix:$QUORVEL_SOUND_DIR/s
    export PULSE_CLIENTCONFIG=$QUORVEL_SOUND_DIR/client.conf
    export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$QUORVEL_SOUND_DIR/alsa.conf

    if ! _sound_server_wait 50 pactl info; then
        _sound_server_log "the server did not answer within 5 s; its log:"
        tail -n 20 "$QUORVEL_SOUND_DIR/server.log" >&2
        sound_server_stop
        return 1
    fi

    # With no stream asking for low latency a null sink renders in 2-second
    # blocks, and a new stream may then wait that long for its first callback.
    # A small reader on each monitor keeps the blocks short; suspending and
    # resuming the sink once makes it take the short blocks at once.
    local sink
    for sink in "${QUORVEL_SOUND_SINKS[@]}"; do
        parec --device="$sink.monitor" --latency-msec=10 --raw >/dev/null 2>&1 </dev/null &
        QUORVEL_SOUND_PIDS+=($!)
    done
    sleep 0.2
    for sink in "${QUORVEL_SOUND_SINKS[@]}"; do
        pactl suspend-sink "$sink" 1 && pactl suspend-sink "$sink" 0
    done
    if ! _sound_server_wait 50 _sound_server_sinks_ready; then
        _sound_server_log "the sinks did not reach 192000 Hz with short blocks:"
        pactl list sinks short >&2
        sound_server_stop
        return 1
    fi
    export QUORVEL_SOUND_SERVER=1
    _sound_server_log "running at $PULSE_SERVER"
    return 0
}

sound_server_stop() {
    local pid i
    [ -n "${QUORVEL_SOUND_DIR:-}" ] || return 0
    # Readers first, the server last.
    for ((i = ${#QUORVEL_SOUND_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${QUORVEL_SOUND_PIDS[i]}
        _sound_server_kill "$pid"
    done
    rm -rf "$QUORVEL_SOUND_DIR"
    unset QUORVEL_SOUND_DIR QUORVEL_SOUND_PIDS QUORVEL_SOUND_SERVER
    unset PULSE_SERVER PULSE_CLIENTCONFIG ALSA_CONFIG_PATH
    return 0
}
