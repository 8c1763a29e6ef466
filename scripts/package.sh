#!/usr/bin/env bash
# Builds the Debian package veltaris-enroller_<version>_<arch>.deb into
# out/package/ from a build directory (build/ by default; it is built first,
# which does nothing when it is up to date). Prints the package's path.
# Usage: scripts/package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}

if [ -f "$dir/CMakeCache.txt" ] && grep -q '^VELTARIS_SANITIZE:BOOL=ON' "$dir/CMakeCache.txt"; then
  echo "package.sh: $dir is a sanitizer build; package a normal build (build/)" >&2
  exit 1
fi

scripts/build.sh "$dir" >&2
(cd "$dir" && cpack -G DEB >&2)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
deb=out/package/veltaris-enroller_${version}_$(dpkg --print-architecture).deb
test -f "$deb"
echo "$PWD/$deb"
