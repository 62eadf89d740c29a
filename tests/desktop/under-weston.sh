#!/bin/sh
# Runs a Qt program on Qt's Wayland platform as the only client of a Weston
# of its own, shown in a window of the X server it is given (xvfb-run -a):
#   under-weston.sh QT_PLUGIN_DIR PROGRAM [ARGUMENT...]
# (Weston's headless backend has no seat, which Qt's text input needs.)
# Ends with 77 (skipped) where Weston or Qt's Wayland plugin is missing.
set -u
plugins=$1
shift
skip() {
    echo "SKIP: $*"
    exit 77
}
command -v weston >/dev/null 2>&1 || skip "no weston to run the program under (Debian: apt-get install weston)"
ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 ||
    skip "no Qt Wayland plugin in $plugins/platforms (Debian: apt-get install qt6-wayland)"

runtime=$(mktemp -d "${TMPDIR:-/tmp}/cinedex-weston.XXXXXX") || exit 1
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman --socket=cinedex --idle-time=0 \
    >"$runtime/weston.log" 2>&1 &
weston=$!
finish() {
    kill "$weston" 2>/dev/null
    wait "$weston" 2>/dev/null
    rm -rf "$runtime"
}
trap finish EXIT
trap 'exit 1' INT TERM

tries=0
while [ ! -S "$runtime/cinedex" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$weston" 2>/dev/null; then
        echo "weston did not start:"
        cat "$runtime/weston.log"
        exit 1
    fi
    sleep 0.1
done

env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=cinedex QT_QPA_PLATFORM=wayland "$@"
