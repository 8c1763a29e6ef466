#!/usr/bin/env bash
# Configures and builds one build directory.
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
# VELTARIS_BUILD_TARGET=<target> builds that target only.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
launcher=()
# A developer machine with ccache rebuilds other checkouts and build kinds from
# its cache; CI machines without it build as usual.
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" ${VELTARIS_BUILD_TARGET:+--target "$VELTARIS_BUILD_TARGET"}
