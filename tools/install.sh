#!/bin/sh
# Installs Cinedex for the user who runs it, or removes it again.
#
#   tools/install.sh                  build (Release, in build-release/) when
#                                     needed, then install
#   tools/install.sh --from DIR       install the finished build in DIR, or
#                                     the tree `cmake --install` made of one
#   tools/install.sh --uninstall      remove the program; the catalogue,
#                                     Backups/, Splash/ and the skin stay
#
# The program folder is ${XDG_DATA_HOME:-~/.local/share}/cinedex: the program,
# its companions, the spreadsheet plugin and the hand cursor, beside the
# user's own dbDVD.mdb, Backups/, Splash/ and x/o.cjs. Launcher links go to
# ~/.local/bin. What goes where is the build's own install rules
# (`cmake --install`, into a staging folder first); this script adds what
# they cannot: the catalogue, replacing a running program safely, links into
# the program folder wherever it is, and the desktop's caches. Every file is
# copied under a temporary name and renamed over the old one, so a running
# Cinedex goes on undisturbed. Nothing of the user's is ever replaced or
# removed; a missing catalogue is made empty.
set -eu

APP_ID=org.cinedex.Cinedex
ICON_SIZES="16 24 32 48 64 128 256"

say() { printf '%s\n' "$*"; }
fail() {
    printf 'tools/install.sh: %s\n' "$*" >&2
    exit 1
}

mode=install
from=""
while [ $# -gt 0 ]; do
    case $1 in
    --uninstall) mode=uninstall ;;
    --from)
        [ $# -ge 2 ] || fail "--from needs a build folder"
        from=$2
        shift
        ;;
    -h | --help)
        sed -n '2,/^set -eu/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'
        exit 0
        ;;
    *) fail "unknown option $1 (see --help)" ;;
    esac
    shift
done

# Sets tidied to path with doubled slashes made single and a trailing one
# dropped, so one folder is always spelled the same way.
tidy() {
    tidied=$1
    while :; do
        case $tidied in
        *//*) tidied=${tidied%%//*}/${tidied#*//} ;;
        ?*/) tidied=${tidied%/} ;;
        *) break ;;
        esac
    done
}

[ -n "${HOME:-}" ] || fail "HOME is not set"
case $HOME in /*) ;; *) fail "HOME ($HOME) is not an absolute path" ;; esac
tidy "$HOME"
HOME=$tidied
DATA=${XDG_DATA_HOME:-}
case $DATA in /*) ;; *) DATA=$HOME/.local/share ;; esac # relative ones do not count
tidy "$DATA"
DATA=$tidied
PROGRAM_DIR=$DATA/cinedex
tidy "$HOME/.local/bin"
BIN_DIR=$tidied
APPS_DIR=$DATA/applications
META_DIR=$DATA/metainfo
ICON_DIR=$DATA/icons/hicolor

# Temporary names carry this prefix; an interrupted run leaves none behind,
# nor the staging folder.
TMP_PREFIX=.cinedex-install.$$.
STAGING=""
cleanup() {
    for dir in "$PROGRAM_DIR" "$BIN_DIR" "$APPS_DIR" "$META_DIR" "$ICON_DIR"/*/apps; do
        [ -d "$dir" ] && rm -f -- "$dir/$TMP_PREFIX"* 2>/dev/null
    done
    if [ -n "$STAGING" ]; then rm -rf -- "$STAGING"; fi
    return 0
}
trap cleanup EXIT
trap 'cleanup; trap - EXIT; printf "tools/install.sh: interrupted; nothing of yours was touched, run it again to finish\n" >&2; exit 130' INT TERM HUP

# The names an install may put in the program folder (an uninstall removes
# them; an install removes those its build did not make).
program_files() {
    printf '%s\n' cinedex cinedex-calc.so HAND-M.CUR cinedex-newdb cinedex-catalogue
}

# The path with every link on the way resolved, as far as its folders
# exist; the rest is appended as it is spelled.
resolved() {
    r_dir=$1
    r_rest=""
    while [ ! -d "$r_dir" ]; do
        r_rest=/$(basename -- "$r_dir")$r_rest
        r_dir=$(dirname -- "$r_dir")
    done
    r_dir=$(cd -P -- "$r_dir" && pwd) || return 1
    [ "$r_dir" = / ] && r_dir=""
    printf '%s\n' "$r_dir$r_rest"
}

# True when path is a link to the program folder's file of that name,
# however the folder is spelled and whether or not the file is there now.
is_our_link() {
    [ -L "$1" ] || return 1
    target=$(readlink -- "$1") || return 1
    case $target in /*) ;; *) target=$(dirname -- "$1")/$target ;; esac
    [ "$(basename -- "$target")" = "$2" ] || return 1
    target_dir=$(resolved "$(dirname -- "$target")") || return 1
    [ "$target_dir" = "$(resolved "$PROGRAM_DIR")" ]
}

# A folder the install writes into: anything else in its place stops the
# run before anything changes (check_dir); made when missing (need_dir).
check_dir() {
    if { [ -e "$1" ] || [ -L "$1" ]; } && [ ! -d "$1" ]; then
        fail "$1 should be a folder but is a file; move it away and run this again"
    fi
}
need_dir() {
    [ -d "$1" ] || mkdir -p -- "$1" 2>/dev/null || fail "cannot create the folder $1 (is your home writable?)"
    [ -w "$1" ] || fail "cannot write into $1"
}

# Copies src to dest through a temporary name in dest's folder and a rename.
put() {
    tmp=$(dirname -- "$2")/$TMP_PREFIX$(basename -- "$2")
    cp -- "$1" "$tmp" 2>/dev/null || fail "cannot write $tmp (is the disk full?)"
    chmod "$3" "$tmp"
    mv -f -- "$tmp" "$2" || fail "cannot replace $2"
}

# The desktop entry's Exec: the program's path, quoted when it must be.
exec_value() {
    case $1 in
    *[!A-Za-z0-9/._+-]*)
        # Quoted, with \ " ` $ escaped, then every \ doubled for the file.
        q=$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
        printf '"%s"' "$q"
        ;;
    *) printf '%s' "$1" ;;
    esac
}

refresh_caches() {
    if command -v gtk-update-icon-cache >/dev/null 2>&1; then
        gtk-update-icon-cache -q -t -f "$ICON_DIR" >/dev/null 2>&1 || true
    fi
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$APPS_DIR" >/dev/null 2>&1 || true
    fi
}

user_files_note() {
    say "Your catalogue and files stay in $PROGRAM_DIR:"
    for f in dbDVD.mdb Backups Splash x/o.cjs; do
        if [ -e "$PROGRAM_DIR/$f" ]; then say "  $PROGRAM_DIR/$f"; fi
    done
}

uninstall() {
    for name in $(program_files); do
        [ -e "$BIN_DIR/$name" ] || [ -L "$BIN_DIR/$name" ] || continue
        if is_our_link "$BIN_DIR/$name" "$name"; then
            rm -f -- "$BIN_DIR/$name" 2>/dev/null || fail "cannot remove the link $BIN_DIR/$name (is $BIN_DIR writable?)"
        else
            say "left $BIN_DIR/$name alone: it is not Cinedex's link"
        fi
    done
    for name in $(program_files); do
        rm -f -- "$PROGRAM_DIR/$name" 2>/dev/null || fail "cannot remove $PROGRAM_DIR/$name (is $PROGRAM_DIR writable?)"
    done
    for f in "$APPS_DIR/$APP_ID.desktop" "$META_DIR/$APP_ID.metainfo.xml" "$ICON_DIR/scalable/apps/$APP_ID.svg"; do
        rm -f -- "$f" 2>/dev/null || fail "cannot remove $f (is $(dirname -- "$f") writable?)"
    done
    for size in $ICON_SIZES; do
        f=$ICON_DIR/${size}x$size/apps/$APP_ID.png
        rm -f -- "$f" 2>/dev/null || fail "cannot remove $f (is $(dirname -- "$f") writable?)"
    done
    refresh_caches
    say "Cinedex is uninstalled."
    if [ -d "$PROGRAM_DIR" ]; then
        rmdir -- "$PROGRAM_DIR" 2>/dev/null || user_files_note
    fi
}

if [ $mode = uninstall ]; then
    uninstall
    exit 0
fi

# The build to install.
if [ -n "$from" ]; then
    [ -d "$from" ] || fail "there is no build folder $from"
    from=$(cd "$from" && pwd)
fi
cd "$(dirname "$0")/.."
if [ -z "$from" ]; then
    from=${BUILD_DIR:-build-release}
    command -v cmake >/dev/null 2>&1 || fail "cmake is missing: run tools/install-deps.sh run first"
    cmake -S . -B "$from" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null ||
        fail "configuring the build in $from failed"
    cmake --build "$from" -j "$(nproc)" || fail "the build in $from failed"
fi
from=$(cd "$from" && pwd)

# What the build's install rules lay out, in a staging folder; a tree they
# made already is taken as it is.
if [ -f "$from/cmake_install.cmake" ]; then
    command -v cmake >/dev/null 2>&1 || fail "cmake is missing: run tools/install-deps.sh first"
    STAGING=$(mktemp -d "${TMPDIR:-/tmp}/cinedex-install.XXXXXX") || fail "cannot make a staging folder"
    cmake --install "$from" --prefix "$STAGING" >/dev/null || fail "installing the build in $from failed"
    staged=$STAGING
else
    staged=$from
fi
# The build's program folder in the tree (CINEDEX_PROGRAM_DIR), where its
# launcher link bin/cinedex points; the programs go into the user's program
# folder all the same.
program_dir=share/cinedex
link=$(readlink -- "$staged/bin/cinedex" 2>/dev/null) || link=""
case $link in ../?*/cinedex) program_dir=${link#../} && program_dir=${program_dir%/cinedex} ;; esac
STAGED_PROGRAMS=$staged/$program_dir
share=$staged/share
for f in "$STAGED_PROGRAMS/cinedex" "$STAGED_PROGRAMS/HAND-M.CUR" "$STAGED_PROGRAMS/cinedex-newdb" \
    "$share/applications/$APP_ID.desktop"; do
    [ -f "$f" ] || fail "$f is missing: is $from a finished build of Cinedex?"
done

# The programs this build made, each with a launcher link; its other files.
installed=""
extras=""
for name in $(program_files); do
    f=$STAGED_PROGRAMS/$name
    if [ -f "$f" ] && [ -x "$f" ]; then
        installed="$installed $name"
    elif [ -f "$f" ]; then
        extras="$extras $name"
    fi
done
installed=${installed# }

# Everything checked before anything changes.
dirs="$PROGRAM_DIR
$BIN_DIR
$APPS_DIR
$META_DIR
$ICON_DIR/scalable/apps"
for size in $ICON_SIZES; do dirs="$dirs
$ICON_DIR/${size}x$size/apps"; done
old_ifs=$IFS
IFS='
'
for dir in $dirs; do
    d=$dir
    while [ "$d" != "$HOME" ] && [ "$d" != / ]; do # the folders on the way too
        check_dir "$d"
        d=$(dirname -- "$d")
    done
done
IFS=$old_ifs
for name in $installed; do
    link=$BIN_DIR/$name
    if { [ -e "$link" ] || [ -L "$link" ]; } && ! is_our_link "$link" "$name"; then
        fail "$link is already taken by something that is not Cinedex's link; move it away and run this again"
    fi
done
IFS='
'
for dir in $dirs; do need_dir "$dir"; done
IFS=$old_ifs

# The program, its plugin, cursor and companions. Whatever this build did
# not make goes, with its launcher link, so no earlier build's copy is used
# in its place (Cinedex loads the plugin beside itself first).
for name in $(program_files); do
    f=$STAGED_PROGRAMS/$name
    if [ -f "$f" ]; then
        if [ -x "$f" ]; then put "$f" "$PROGRAM_DIR/$name" 755; else put "$f" "$PROGRAM_DIR/$name" 644; fi
    else
        if is_our_link "$BIN_DIR/$name" "$name"; then
            rm -f -- "$BIN_DIR/$name" 2>/dev/null || fail "cannot remove the earlier link $BIN_DIR/$name"
        fi
        rm -f -- "$PROGRAM_DIR/$name" 2>/dev/null || fail "cannot remove the earlier $PROGRAM_DIR/$name"
    fi
done

# An empty catalogue when there is none: made under a temporary name and
# linked into place, which never replaces a file that appeared meanwhile.
catalogue=$PROGRAM_DIR/dbDVD.mdb
if [ ! -e "$catalogue" ] && [ ! -L "$catalogue" ]; then
    tmp=$PROGRAM_DIR/${TMP_PREFIX}dbDVD.mdb
    "$STAGED_PROGRAMS/cinedex-newdb" "$tmp" >/dev/null || fail "cannot make an empty catalogue in $PROGRAM_DIR"
    if ln -- "$tmp" "$catalogue" 2>/dev/null; then
        say "made an empty catalogue $catalogue"
    elif [ ! -e "$catalogue" ]; then # a file system without hard links
        mv -n -- "$tmp" "$catalogue" && say "made an empty catalogue $catalogue"
    fi
    rm -f -- "$tmp"
fi

# Launcher links, each replaced by a rename as well.
for name in $installed; do
    tmp=$BIN_DIR/$TMP_PREFIX$name
    ln -s -- "$PROGRAM_DIR/$name" "$tmp" || fail "cannot make a link in $BIN_DIR"
    mv -f -- "$tmp" "$BIN_DIR/$name" || fail "cannot replace $BIN_DIR/$name"
done

# What the desktop reads.
exec_line=$(exec_value "$PROGRAM_DIR/cinedex" | sed 's/[\\&|]/\\&/g')
tmp=$APPS_DIR/$TMP_PREFIX$APP_ID.desktop
sed "s|^Exec=.*|Exec=$exec_line|" "$share/applications/$APP_ID.desktop" >"$tmp" 2>/dev/null ||
    fail "cannot write $tmp (is the disk full?)"
chmod 644 "$tmp"
mv -f -- "$tmp" "$APPS_DIR/$APP_ID.desktop" || fail "cannot replace $APPS_DIR/$APP_ID.desktop"
put "$share/metainfo/$APP_ID.metainfo.xml" "$META_DIR/$APP_ID.metainfo.xml" 644
put "$share/icons/hicolor/scalable/apps/$APP_ID.svg" "$ICON_DIR/scalable/apps/$APP_ID.svg" 644
for size in $ICON_SIZES; do
    put "$share/icons/hicolor/${size}x$size/apps/$APP_ID.png" "$ICON_DIR/${size}x$size/apps/$APP_ID.png" 644
done
refresh_caches

say "Cinedex is installed:"
say "  programs       $PROGRAM_DIR ($installed$extras)"
say "  launchers      $BIN_DIR"
say "  menu entry     $APPS_DIR/$APP_ID.desktop"
say "  icons          $ICON_DIR/*/apps/$APP_ID.*"
say "  metainfo       $META_DIR/$APP_ID.metainfo.xml"
say "  catalogue      $catalogue"
case ":${PATH:-}:" in
*":$BIN_DIR:"*) ;;
*) say "($BIN_DIR is not on your PATH; the menu entry works without it)" ;;
esac
