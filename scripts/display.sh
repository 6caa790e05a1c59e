# shellcheck shell=bash
# A private X display for the tests that start the built program as a person
# does (a real window, real clicks). Source this file, then call
# display_start; call display_stop when done (scripts/test.sh traps it).
#
# Exported while it runs: QUORVEL_TEST_DISPLAY (the display's name, ":N").
# DISPLAY itself is left alone: the other window tests run offscreen.

display_start() {
    if [ -n "${QUORVEL_TEST_DISPLAY:-}" ]; then
        echo "display: already running at $QUORVEL_TEST_DISPLAY" >&2
        return 0
    fi
    command -v Xvfb >/dev/null || { echo "display: Xvfb is not installed" >&2; return 1; }
    QUORVEL_DISPLAY_DIR=$(mktemp -d /tmp/qvd.XXXXXX) || return 1
    # Xvfb picks a free display number itself and writes it to fd 3.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$QUORVEL_DISPLAY_DIR/number" </dev/null >"$QUORVEL_DISPLAY_DIR/xvfb.log" 2>&1 &
    QUORVEL_DISPLAY_PID=$!
    local i
    for ((i = 0; i < 100; i++)); do
        [ -s "$QUORVEL_DISPLAY_DIR/number" ] && break
        kill -0 "$QUORVEL_DISPLAY_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$QUORVEL_DISPLAY_DIR/number" ]; then
        echo "display: Xvfb did not start; its log:" >&2
        tail -n 20 "$QUORVEL_DISPLAY_DIR/xvfb.log" >&2
        display_stop
        return 1
    fi
    QUORVEL_TEST_DISPLAY=:$(head -n 1 "$QUORVEL_DISPLAY_DIR/number")
    export QUORVEL_TEST_DISPLAY
    echo "display: running at $QUORVEL_TEST_DISPLAY" >&2
    return 0
}

display_stop() {
    if [ -n "${QUORVEL_DISPLAY_PID:-}" ]; then
        kill -TERM "$QUORVEL_DISPLAY_PID" 2>/dev/null
        wait "$QUORVEL_DISPLAY_PID" 2>/dev/null
    fi
    [ -n "${QUORVEL_DISPLAY_DIR:-}" ] && rm -rf "$QUORVEL_DISPLAY_DIR"
    unset QUORVEL_TEST_DISPLAY QUORVEL_DISPLAY_PID QUORVEL_DISPLAY_DIR
    return 0
}
