#!/bin/sh
# Installs what Cinedex needs to build, run and test on Debian 12.
#   tools/install-deps.sh run    for using the program (the full LibreOffice Calc)
#   tools/install-deps.sh [test] for building and testing (headless Calc will do)
set -eu
MODE=${1:-test}
PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev \
libsqlite3-dev sqlite3 mdbtools-dev libmdb3 fonts-liberation xvfb xauth xdg-utils \
librsvg2-bin desktop-file-utils appstream \
libreoffice-dev \
clang libclang-rt-14-dev"

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=""
for p in $PACKAGES; do
    installed "$p" || missing="$missing $p"
done
# Calc for the spreadsheet export: a user needs the one that shows its window
# (it takes the place of a headless one); tests take either kind. A user on a
# Wayland desktop needs Qt's Wayland plugin to run natively; the tests run the
# program under the GTK theme GNOME and XFCE give Qt, under a Weston of their
# own, and walk it the way a screen reader does (AT-SPI on a session bus of
# their own).
if [ "$MODE" = run ]; then
    installed libreoffice-calc || missing="$missing libreoffice-calc"
    installed qt6-wayland || missing="$missing qt6-wayland"
else
    for p in qt6-gtk-platformtheme at-spi2-core python3-pyatspi dbus weston qt6-wayland; do
        installed "$p" || missing="$missing $p"
    done
fi
if [ "$MODE" != run ] && ! installed libreoffice-calc && ! installed libreoffice-calc-nogui; then
    missing="$missing libreoffice-calc-nogui"
fi
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
