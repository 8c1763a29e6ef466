#!/usr/bin/env bash
# Configures and builds the fuzz programs (fuzz/) with clang: the libraries
# below the window, instrumented for libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer.
# Usage: scripts/build-fuzz.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
shift || true
# Only the fuzz programs and what they link: the rest of the tree is tested
# by the other builds.
CC=clang-14 CXX=clang++-14 VELTARIS_BUILD_TARGET=veltaris_fuzzers scripts/build.sh "$dir" -DVELTARIS_FUZZ=ON \
  -DVELTARIS_COMPONENTS="krym;webauthn;client;server" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
