#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows on Debian 12.
# Usage: scripts/build-windows.sh [build-dir] [extra cmake arguments...]
#   build-dir defaults to build-windows; the program is <build-dir>/bin/veltaris-enroller.exe
# Phases (each one's time is printed):
#   tools    the mingw-w64 compilers, Wine, NSIS and the other build tools
#            (apt-get; only what is missing), and a deb-src entry mirroring the
#            machine's apt sources
#   deps     the static Windows libraries built from Debian's source packages
#            (packaging/windows/build-deps.sh), once, into
#            $VELTARIS_WINDOWS_CACHE/<key>/prefix; the key is a hash of the
#            dependency script, its patches and the tool-chain file, so that a
#            change to any of them builds a new prefix; each library once
#   program  the project's CMake tree configured with
#            cmake/windows/x86_64-w64-mingw32.cmake and built
#   installer out/windows/veltaris-enroller-<version>-setup.exe
#            (packaging/windows/make-installer.sh; skipped when
#            VELTARIS_BUILD_TARGET builds one target only, or without the
#            program)
# VELTARIS_WINDOWS_COMPONENTS chooses the parts built, as VELTARIS_COMPONENTS
# of the CMake tree (default "krym;webauthn;client;gui", the program); only
# the dependency libraries they need are built: e.g. "krym;webauthn" builds
# the module layer, the assertion module, the stand-ins and their tests
# without the toolkit and the network library.
# JOBS sets the parallelism of the dependency build (default 2).
# VELTARIS_WINDOWS_TOOLS_ONLY=1 ends after the tools phase (scripts/test.sh
# installs the tools first, so that no apt-get of this build runs at the same
# time as another one).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
dir=${1:-build-windows}
shift || true
cache=${VELTARIS_WINDOWS_CACHE:-/var/cache/veltaris-windows}
components=${VELTARIS_WINDOWS_COMPONENTS:-krym;webauthn;client;gui}

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

phase_start=0
phase() {
  phase_start=$(date +%s)
  echo "build-windows: $1 ..."
}
phase_done() {
  echo "build-windows: $1 took $(( $(date +%s) - phase_start )) s"
}

install_tools() {
  local packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    wine wine64 nsis dpkg-dev meson ninja-build cmake pkg-config
    libp11-kit-dev libboost-dev googletest publicsuffix openssl python3
  )
  local missing=() p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  local sources=/etc/apt/sources.list.d/veltaris-deb-src.sources
  local update=""
  if [ ! -f "$sources" ]; then
    # The same URIs, suites and components as the machine's binary packages.
    local entry
    entry=$(deb_src_entry)
    echo "$entry" | $sudo tee "$sources" >/dev/null
    update=yes
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "build-windows: installing ${missing[*]}"
    update=yes
  fi
  [ -n "$update" ] && $sudo apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Prints deb-src entries for the machine's Debian entries (Debian 12 keeps
# them in deb822 files under sources.list.d): Types: deb -> deb-src.
deb_src_entry() {
  local file found=""
  for file in /etc/apt/sources.list.d/*.sources; do
    [ "$file" = /etc/apt/sources.list.d/veltaris-deb-src.sources ] && continue
    grep -q '^URIs:.*debian' "$file" || continue
    sed 's/^Types: deb$/Types: deb-src/' "$file"
    echo
    found=yes
  done
  if [ -z "$found" ]; then
    echo "build-windows: no Debian entry in /etc/apt/sources.list.d/*.sources to mirror" >&2
    return 1
  fi
}

# The dependency libraries that the chosen components need, in the order
# packaging/windows/build-deps.sh builds them.
dependency_libraries() {
  local wanted=" hostheaders googletest "
  [[ ";$components;" == *";webauthn;"* ]] && wanted+="mbedtls "
  [[ ";$components;" == *";client;"* ]] && wanted+="mbedtls libpsl cpprest "
  [[ ";$components;" == *";gui;"* ]] && wanted+="zlib libpng libjpeg wxwidgets "
  local lib
  for lib in zlib libpng libjpeg wxwidgets hostheaders mbedtls googletest libpsl cpprest; do
    [[ $wanted == *" $lib "* ]] && echo "$lib"
  done
}

phase tools
install_tools
phase_done tools
[ "${VELTARIS_WINDOWS_TOOLS_ONLY:-}" = 1 ] && exit 0

phase deps
key=$(cat packaging/windows/build-deps.sh cmake/windows/x86_64-w64-mingw32.cmake \
        $(find packaging/windows/patches -type f | sort) | sha256sum | cut -c1-16)
work=$cache/$key
$sudo mkdir -p "$cache"
[ -w "$cache" ] || $sudo chown "$(id -u):$(id -g)" "$cache"
# Each library is built once (a stamp per library in $work/stamps).
VELTARIS_WINDOWS_SOURCES=$cache/sources packaging/windows/build-deps.sh "$work" \
  $(dependency_libraries)
phase_done deps

phase program
export VELTARIS_WINDOWS_PREFIX=$work/prefix
# The toolkit's wx-config is named on every run: a tree configured against an
# earlier prefix keeps it in its cache otherwise. pkg-config takes the prefix
# from where each .pc file lies (--define-prefix), not from the path written
# into it when the library was built, so a prefix moved to another key's
# directory still works.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/windows/x86_64-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVELTARIS_WINDOWS_PREFIX="$work/prefix" -DPKG_CONFIG_ARGN=--define-prefix \
  -DwxWidgets_CONFIG_EXECUTABLE="$work/prefix/bin/wx-config" \
  -DVELTARIS_COMPONENTS="$components" -DVELTARIS_BENCH=OFF \
  "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" ${VELTARIS_BUILD_TARGET:+--target "$VELTARIS_BUILD_TARGET"}
phase_done program

if [ -z "${VELTARIS_BUILD_TARGET:-}" ] && [[ ";$components;" == *";gui;"* ]]; then
  phase installer
  packaging/windows/make-installer.sh "$dir" out/windows
  phase_done installer
fi
