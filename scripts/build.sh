#!/usr/bin/env bash
# Configures and builds the project into build/ (or $RARAZO_BUILD_DIR). Extra arguments go to CMake's
# configure step, e.g. scripts/build.sh -DRARAZO_SANITIZE='address;undefined'.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${RARAZO_BUILD_DIR:-build}
# Let ccache share objects between build folders (sanitizer builds, parallel work trees).
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir" -j2
