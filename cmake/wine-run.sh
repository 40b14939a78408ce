#!/bin/sh
# Runs a Windows program of the build under Wine: the emulator CTest uses for
# the cross-built tests, and what scripts/run starts KELDO.exe with.
#
#   wine-run.sh [--again-if-silent] PREFIX PROGRAM [ARGUMENTS...]
#
# --again-if-silent (the tests' emulator): a program that fails without a word
# runs once more with Wine's error messages on, so the failure says something.
# Never for the program a user starts: one ended from outside would start again.
#
# PREFIX is a Wine prefix of our own inside the build tree. It is created on
# first use (Japanese locale, no window manager needed, no crash dialogs).
# The wineserver of the prefix and Wine's helper processes are started
# detached, with their output going nowhere: CTest waits for every process
# that holds its output pipe, and Wine's helpers would otherwise hold it for
# seconds after each test. The server lingers 30 s after the last program;
# `WINEPREFIX=PREFIX wineserver -k` ends it.
#
# Windows only appear on the X display the wineserver session started with,
# so a session begun with another DISPLAY (or none) is ended and begun anew.
set -eu

again_if_silent=no
if [ "${1:-}" = "--again-if-silent" ]; then
    again_if_silent=yes
    shift
fi
if [ $# -lt 2 ]; then
    echo "usage: $0 [--again-if-silent] PREFIX PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
# Wine wants an absolute prefix.
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
shift

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# KELDO_WINE_LANG: another locale, for a prefix as a user of another language
# (or Proton) has it; a prefix takes its code pages from the first start.
export LANG="${KELDO_WINE_LANG:-ja_JP.UTF-8}" LC_ALL="${KELDO_WINE_LANG:-ja_JP.UTF-8}"
# No Mono or Gecko installer prompts: the program needs neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"

# A program that outgrows a file-size limit gets a failed write, as Windows
# would give it, instead of being ended by the signal: Wine leaves the signal
# as it finds it, and every program started from here inherits this.
trap '' XFSZ

lock="$prefix.lock"
program=$1

# Says what went wrong in the wrapper itself: without this a failed step of
# the preparation ended the script (set -e) before the program ran, and the
# test failed with no output at all.
fail() {
    echo "wine-run.sh: $1 (prefix $prefix, DISPLAY '${DISPLAY:-}')" >&2
    exit 1
}
# Runs one preparation step quietly; a failure names the step and its status.
step() {
    what=$1
    shift
    # A fresh prefix's services may still be starting: a step that fails is
    # tried twice more before the preparation gives up.
    for try in 1 2 3; do
        status=0
        "$@" </dev/null >/dev/null 2>&1 9>&- || status=$?
        [ "$status" -ne 0 ] || return 0
        sleep 1
    done
    fail "'$what' failed with status $status"
}

# The generation of our own preparation of the prefix (below). Raise it when a
# step is added: a prefix prepared by an earlier generation then gets the
# steps again, instead of lacking the new one for good.
generation=3

start_session() {
    # wineserver forks into the background once it listens; `wineboot` starts
    # the helper services now rather than inside the first test's process tree.
    wineserver -p30 </dev/null >/dev/null 2>&1 9>&- || true
    wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
    printf '%s\n' "${DISPLAY:-}" >"$prefix/.keldo-display"
}

(
    # Started programs must not inherit the lock's descriptor (9>&-), or the
    # lock would last as long as the wineserver does.
    flock 9 || fail "could not lock $lock"
    if [ "$(cat "$prefix/.keldo-ready" 2>/dev/null || true)" != "$generation" ]; then
        if [ ! -f "$prefix/system.reg" ]; then
            step "creating the prefix (wineboot -i)" wineboot -i
        fi
        step "turning off the window manager's part" \
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
        step "turning off the crash dialog" \
            wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
        # Without Gecko nothing registers the web page types; the help document
        # opens through the shell like on any Windows, so associate them as
        # Windows does (Wine's browser hands them on to the desktop's).
        for ext in .htm .html; do
            step "associating $ext" wine reg add "HKCR\\$ext" /ve /d htmlfile /f
        done
        # Wine's own fonts (fonts-wine; Marlett draws the frame's caption
        # buttons): this Wine looks for them beside its data folder, where
        # Debian does not put them, but every prefix reads its Fonts folder.
        if [ -d /usr/share/wine/fonts ]; then
            mkdir -p "$prefix/drive_c/windows/Fonts"
            cp -f /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
        fi
        # Written to disk now, so a killed server cannot lose the settings.
        step "saving the prefix (wineserver -w)" wineserver -w
        printf '%s\n' "$generation" >"$prefix/.keldo-ready"
    fi
    if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
        # No server was running: this one starts the session.
        start_session
    elif [ "$(cat "$prefix/.keldo-display" 2>/dev/null || true)" != "${DISPLAY:-}" ]; then
        wineserver -k 9>&- || true
        wineserver -w 9>&- || true
        start_session
    fi
) 9>"$lock" || exit $?

# The program's output goes through files rather than straight to our own
# output: processes Wine starts on the program's behalf (the desktop process
# above all) inherit its output and would keep a pipe of CTest's open.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" </dev/null >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    case $status in
    5) why="Wine's status for a program that crashed or could not start" ;;
    *) why="no message from the program or from Wine" ;;
    esac
    echo "wine-run.sh: $program ended with status $status and printed nothing ($why);" \
        "prefix $prefix, DISPLAY '${DISPLAY:-}'" >&2
    [ "$again_if_silent" = yes ] || exit "$status"
    # Wine's own error messages are off in normal runs (WINEDEBUG=-all). The
    # program runs once more with them on, to show what Wine has to say; the
    # first run's status stands whatever the second one does.
    echo "wine-run.sh: running it again with Wine's error messages on:" >&2
    again=0
    WINEDEBUG=-all,err+all wine "$@" </dev/null >"$out" 2>"$err" || again=$?
    cat "$out" "$err" | tail -n 60 | sed 's/^/wine-run.sh:   /' >&2
    echo "wine-run.sh: the second run ended with status $again" >&2
fi
exit "$status"
