# Sourced by scripts/test and scripts/run: a virtual X server of our own.
#   start_xvfb      starts one on a free display, exports DISPLAY, sets XVFB_PID
#   stop_xvfb       stops that one (by its process id) if it was started

XVFB_PID=""

start_xvfb() {
    display_file=$(mktemp)
    # -displayfd: the server picks a free display and writes its number once it listens.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    tries=0
    while [ ! -s "$display_file" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
            echo "Xvfb did not start" >&2
            rm -f "$display_file"
            XVFB_PID=""
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=":$(head -n1 "$display_file")"
    export DISPLAY
    rm -f "$display_file"
}

stop_xvfb() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}
