#!/usr/bin/env bash
# The main job for a new user: install what is needed, build, and render the bundled Cornell box
# to cornell.exr (scene-linear, every channel) and cornell.png (the colour-mapped picture).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DRARAZO_BUILD_BENCH=OFF
build/rarazo render scenes/cornell/cornell.scn -o cornell.exr --preview cornell.png
