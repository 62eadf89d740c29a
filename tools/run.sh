#!/bin/sh
# Installs what is missing, builds, puts an empty catalogue beside the
# program when there is none, and starts Cinedex. An existing dbDVD.mdb is
# never touched.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh run
tools/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -e "$BUILD_DIR/dbDVD.mdb" ]; then
    "$BUILD_DIR/tools/cinedex-newdb" "$BUILD_DIR/dbDVD.mdb"
fi
exec "$BUILD_DIR/cinedex"
