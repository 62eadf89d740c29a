#!/bin/sh
# Installs a finished build into a temporary home and uses it as its user
# would: the desktop's validators, the installed program started through its
# launcher link, an upgrade while it runs, a refused install, an uninstall.
#   test_install.sh SOURCE_DIR BUILD_DIR LIST_PROBE
set -eu
SRC=$1
BUILD=$2
PROBE=$3
APP_ID=org.cinedex.Cinedex

ROOT=$(mktemp -d)
pid=""
finish() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    rm -rf "$ROOT"
}
trap finish EXIT
export HOME="$ROOT/home dir" # a space on the way, as some homes have
export XDG_DATA_HOME="$HOME/data"
export XDG_CONFIG_HOME="$HOME/config" XDG_CACHE_HOME="$HOME/cache" XDG_RUNTIME_DIR="$ROOT/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
# The probe is loaded ahead of the sanitizer's run-time in sanitizer builds.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
PROGRAM_DIR=$XDG_DATA_HOME/cinedex
CATALOGUE=$PROGRAM_DIR/dbDVD.mdb
ENTRY=$XDG_DATA_HOME/applications/$APP_ID.desktop

failed() {
    echo "FAIL: $*" >&2
    exit 1
}
install_cinedex() {
    "$SRC/tools/install.sh" --from "$BUILD" "$@" >"$ROOT/out" 2>&1 || {
        cat "$ROOT/out"
        failed "install $*"
    }
}
# Runs a validator where it is installed.
validate() {
    if command -v "$1" >/dev/null; then
        "$@" || failed "$*"
    else
        echo "$1 not installed: not run"
    fi
}
# Titles the installed program lists, started through its launcher link.
listed_titles() {
    LD_PRELOAD="$PROBE" "$HOME/.local/bin/cinedex" >"$ROOT/probe" 2>"$ROOT/probe.err" || {
        cat "$ROOT/probe" "$ROOT/probe.err"
        failed "the installed program did not show its list"
    }
    sed -n 's/^title: //p' "$ROOT/probe"
}

# A first install: the validators take what the desktop reads.
install_cinedex
[ -f "$CATALOGUE" ] || failed "no empty catalogue was made"
grep -q "^Exec=\"$PROGRAM_DIR/cinedex\"$" "$ENTRY" || failed "Exec does not name the installed program: $(grep ^Exec "$ENTRY")"
validate desktop-file-validate "$ENTRY"
validate appstreamcli validate --no-net "$XDG_DATA_HOME/metainfo/$APP_ID.metainfo.xml"
for size in 16 32 256; do
    [ -f "$XDG_DATA_HOME/icons/hicolor/${size}x$size/apps/$APP_ID.png" ] || failed "no $size px icon"
done

# The program finds its catalogue beside its real path, not beside the link.
sqlite3 "$CATALOGUE" "INSERT INTO dvd (title, year) VALUES ('Installed Movie', '1999');"
titles=$(listed_titles)
[ "$titles" = "Installed Movie" ] || failed "listed: '$titles'"

# Upgrading while a copy runs: the copy goes on, the catalogue is untouched.
cp "$CATALOGUE" "$ROOT/before.mdb"
"$HOME/.local/bin/cinedex" >/dev/null 2>&1 &
pid=$!
sleep 1
install_cinedex
kill -0 "$pid" 2>/dev/null || failed "the running copy ended during the upgrade"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
cmp -s "$CATALOGUE" "$ROOT/before.mdb" || failed "a reinstall changed the catalogue"
find "$PROGRAM_DIR" "$HOME/.local/bin" -name '.cinedex-install*' | grep -q . && failed "temporary files left"
[ "$(listed_titles)" = "Installed Movie" ] || failed "the upgraded program lost the movie"

# A launcher path taken by the user's own file: refused, the file kept.
rm "$HOME/.local/bin/cinedex"
echo "mine" >"$HOME/.local/bin/cinedex"
if "$SRC/tools/install.sh" --from "$BUILD" >"$ROOT/out" 2>&1; then failed "installed over the user's file"; fi
grep -q "not Cinedex's link" "$ROOT/out" || failed "no clear message: $(cat "$ROOT/out")"
[ "$(cat "$HOME/.local/bin/cinedex")" = mine ] || failed "the user's file was replaced"
rm "$HOME/.local/bin/cinedex"
install_cinedex
# The same home spelled with a trailing slash: the links are still Cinedex's.
(HOME="$HOME/" XDG_DATA_HOME="$XDG_DATA_HOME/" && install_cinedex)

# A build without the spreadsheet plugin: the earlier one does not linger.
cmake --install "$BUILD" --prefix "$ROOT/lean" >/dev/null && rm -f "$ROOT"/lean/*/cinedex/cinedex-calc.so
install_cinedex --from "$ROOT/lean"
[ ! -e "$PROGRAM_DIR/cinedex-calc.so" ] || failed "an earlier build's plugin is left in $PROGRAM_DIR"

# Uninstall: the entry and the program go, the catalogue and user files stay.
mkdir -p "$PROGRAM_DIR/Backups" "$PROGRAM_DIR/Splash" "$PROGRAM_DIR/x"
echo skin >"$PROGRAM_DIR/x/o.cjs"
(HOME="$HOME/" XDG_DATA_HOME="$XDG_DATA_HOME/" && install_cinedex --uninstall)
[ -z "$(ls -A "$HOME/.local/bin")" ] || failed "launcher links left: $(ls -A "$HOME/.local/bin")"
[ ! -e "$ENTRY" ] || failed "the desktop entry is still there"
[ ! -e "$PROGRAM_DIR/cinedex" ] && [ ! -L "$HOME/.local/bin/cinedex" ] || failed "the program is still there"
cmp -s "$CATALOGUE" "$ROOT/before.mdb" || failed "the uninstall changed the catalogue"
[ -d "$PROGRAM_DIR/Backups" ] && [ -d "$PROGRAM_DIR/Splash" ] && [ -f "$PROGRAM_DIR/x/o.cjs" ] ||
    failed "the uninstall removed the user's files"
grep -q "$CATALOGUE" "$ROOT/out" || failed "the uninstall did not say where the catalogue stays"
echo "PASS"
