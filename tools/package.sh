#!/bin/sh
# Builds the Debian packages from a copy of the tree and checks them.
#
#   tools/package.sh              build cinedex and cinedex-calc, run lintian
#   tools/package.sh --install    then, as root on a machine without Cinedex
#                                 installed: install them with apt, use them
#                                 as new users would, purge, reinstall, and
#                                 purge again
#
# The packages, .changes and .buildinfo go to ${PACKAGE_DIR:-build-package}.
# DEB_BUILD_OPTIONS is passed on (nocheck skips the test suite during the
# build, parallel=N builds and tests N at a time). What is missing to build
# is installed with apt-get (through sudo when not run as root).
set -eu

fail() {
    printf 'tools/package.sh: %s\n' "$*" >&2
    exit 1
}

install_check=0
case ${1:-} in
--install) install_check=1 ;;
"") ;;
*) fail "unknown option $1 (see the top of this script)" ;;
esac

cd "$(dirname "$0")/.."
root=$(pwd)
out=${PACKAGE_DIR:-build-package}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cinedex-package.XXXXXX")
users=""
cleanup() {
    for u in $users; do
        userdel -r "$u" >/dev/null 2>&1 || true
        rm -rf -- "${TMPDIR:-/tmp}/runtime-$u" # Qt's stand-in for XDG_RUNTIME_DIR
    done
    rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# What the build needs, and the packaging tools.
need=""
for p in debhelper dpkg-dev devscripts lintian man-db; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
if [ -n "$need" ] || ! dpkg-checkbuilddeps >/dev/null 2>&1; then
    $SUDO apt-get update
    # shellcheck disable=SC2086 # a list of names
    [ -z "$need" ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $need
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get build-dep -y --no-install-recommends "$root"
fi

# A copy of what the tree holds (tracked files and new ones not ignored), so
# that no build leftover goes into the package and the tree stays as it is.
src=$work/cinedex
mkdir "$src"
git ls-files -z --cached --others --exclude-standard | (cd "$root" && xargs -0 tar -cf - --) | tar -xf - -C "$src"
(cd "$src" && dpkg-buildpackage -us -uc -b) || fail "dpkg-buildpackage failed"
changes=$(ls "$work"/cinedex_*.changes)
lintian --fail-on error,warning --display-info "$changes" || fail "lintian reported errors or warnings"
for f in "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo; do
    cp -- "$f" "$out/"
done
echo "packages in $out:"
ls -1 "$out"
[ $install_check -eq 1 ] || exit 0

# As root, on a machine where no Cinedex package is installed (one that was
# would be removed at the end).
[ "$(id -u)" -eq 0 ] || fail "--install runs as root"
if dpkg-query -W -f='${Status}' cinedex 2>/dev/null | grep -q "install ok"; then
    fail "a cinedex package is installed already; --install checks on a machine without one"
fi
debs=$(ls "$work"/cinedex_*.deb "$work"/cinedex-calc_*.deb)
install_debs() {
    # shellcheck disable=SC2086 # the packages' paths have no blanks
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@" $debs >/dev/null ||
        fail "apt-get install of the packages failed"
}
purge() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y cinedex cinedex-calc >/dev/null || fail "apt-get purge failed"
}
check() {
    printf 'check: %s\n' "$1"
}
problem() {
    purge
    fail "$*"
}

# New users of their own, removed with their homes at the end.
new_user() {
    useradd -m -s /bin/sh "$1" || fail "useradd $1 failed"
    users="$users $1"
}
as() {
    u=$1
    shift
    runuser -u "$u" -- env -i HOME="$(getent passwd "$u" | cut -d: -f6)" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        QT_QPA_PLATFORM=offscreen "$@"
}
# The titles a user's catalogue lists, each followed by a blank.
titles_of() {
    as "$1" cinedex-catalogue export | tail -n +2 | cut -d, -f2 | tr -d '\r' | tr '\n' ' '
}

install_debs
check "installed $(echo "$debs" | xargs -n1 basename | tr '\n' ' ')"
for f in /usr/bin/cinedex /usr/bin/cinedex-catalogue /usr/lib/cinedex/cinedex /usr/lib/cinedex/HAND-M.CUR \
    /usr/lib/cinedex/cinedex-calc.so /usr/share/applications/org.cinedex.Cinedex.desktop \
    /usr/share/metainfo/org.cinedex.Cinedex.metainfo.xml; do
    [ -e "$f" ] || problem "$f is not installed"
done
desktop-file-validate /usr/share/applications/org.cinedex.Cinedex.desktop || problem "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/org.cinedex.Cinedex.metainfo.xml || problem "appstreamcli validate"
check "the desktop entry and the metainfo validate"

reader=cinedex-check-reader-$$
new_user "$reader"
home=$(getent passwd "$reader" | cut -d: -f6)
data=$home/.local/share/cinedex
as "$reader" man -w cinedex-catalogue >/dev/null || problem "man -w cinedex-catalogue found no page"
as "$reader" man -w cinedex >/dev/null || problem "man -w cinedex found no page"
check "man -w finds cinedex(1) and cinedex-catalogue(1)"
[ ! -e "$data" ] || problem "$data exists before the first use"
printf 'title,year\r\nAlien,1979\r\nJaws,1975\r\n' >"$work/movies.csv"
chmod 644 "$work/movies.csv"
chmod 755 "$work"
as "$reader" cinedex-catalogue import "$work/movies.csv" || problem "cinedex-catalogue import failed"
[ -f "$data/dbDVD.mdb" ] || problem "the import made no $data/dbDVD.mdb"
[ "$(titles_of "$reader")" = "Alien Jaws " ] || problem "the export does not list the imported movies"
check "cinedex-catalogue import made $data/dbDVD.mdb with the movies"

# A first start, by the menu entry's command, on an absent data folder: the
# folder is made with an empty catalogue and the program goes on.
viewer=cinedex-check-viewer-$$
new_user "$viewer"
vhome=$(getent passwd "$viewer" | cut -d: -f6)
exec=$(sed -n 's/^Exec=//p' /usr/share/applications/org.cinedex.Cinedex.desktop)
# shellcheck disable=SC2086 # the command as the menu entry gives it
runuser -u "$viewer" -- env -i HOME="$vhome" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen $exec &
pid=$! # runuser's, which passes a kill on to the program
sleep 5
kill -0 $pid 2>/dev/null || problem "cinedex ended at its first start"
[ -f "$vhome/.local/share/cinedex/dbDVD.mdb" ] || problem "the first start made no catalogue"
[ "$(as "$viewer" cinedex-catalogue check)" = ok ] || problem "the first start's catalogue does not check"
[ "$(as "$viewer" cinedex-catalogue export | wc -l)" -eq 1 ] || problem "the first start's catalogue is not empty"
check "$exec made $vhome/.local/share/cinedex with an empty catalogue and runs"
install_debs --reinstall
kill -0 $pid 2>/dev/null || problem "the running cinedex ended during a reinstall"
kill $pid
wait $pid 2>/dev/null || true
check "a reinstall left the running cinedex undisturbed"
sleep 1
for p in $(pgrep -u "$viewer"); do kill -9 "$p" 2>/dev/null || true; done # what it started, if anything stayed

# Root is never given the program folder as its own.
rhome=$work/root-home
mkdir "$rhome"
env -u XDG_DATA_HOME HOME="$rhome" cinedex-catalogue check >/dev/null || problem "cinedex-catalogue check as root failed"
if [ ! -f "$rhome/.local/share/cinedex/dbDVD.mdb" ] || [ -e /usr/lib/cinedex/dbDVD.mdb ]; then
    problem "root's catalogue went into /usr/lib/cinedex"
fi
check "root's catalogue is in root's data folder, nothing in /usr/lib/cinedex"

purge
[ ! -e /usr/lib/cinedex ] || fail "/usr/lib/cinedex is left after the purge"
[ -f "$data/dbDVD.mdb" ] || fail "the purge touched $data"
check "the purge left $data as it was"
install_debs
[ "$(titles_of "$reader")" = "Alien Jaws " ] || problem "after the reinstall the catalogue does not list the movies"
check "a reinstall lists the movies again"
purge
echo "tools/package.sh: the packages install, work for new users, purge and reinstall"
