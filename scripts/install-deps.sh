#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the demo need.
# Idempotent: only missing packages are installed, and apt is left alone when
# nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  lintian appstream desktop-file-utils xdotool x11-utils
  libwxgtk3.2-dev libcpprest-dev libmbedtls-dev libboost-dev libssl-dev
  libp11-kit-dev libfido2-dev libcbor-dev libpsl-dev
  libgtest-dev libgmock-dev
  softhsm2 openssl xvfb xauth imagemagick
  opensc libengine-pkcs11-openssl
  libx11-dev
  libgtk-3-dev
  curl jq time
  clang-14 llvm-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
