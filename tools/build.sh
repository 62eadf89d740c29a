#!/bin/sh
# Configures and builds into ${BUILD_DIR:-build}. Extra CMake options may be
# given in CMAKE_OPTIONS.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_OPTIONS:-} >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
