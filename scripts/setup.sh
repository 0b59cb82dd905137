#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, so it is cheap to run before every build.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config python3
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
    libembree-dev libopenexr-dev libfreetype-dev fonts-dejavu-core libstb-dev
    shellcheck python3-yaml debootstrap
    pybind11-dev python3-dev python3-numpy python3-pytest
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
