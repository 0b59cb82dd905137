#!/usr/bin/env bash
# The main job for a new user: install what is needed, build, run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build/rarazo info
