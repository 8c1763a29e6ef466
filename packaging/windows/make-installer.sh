#!/usr/bin/env bash
# Builds the Windows installer from a Windows build tree.
# Usage: packaging/windows/make-installer.sh <build-windows dir> <output dir>
# Writes <output dir>/veltaris-enroller-<version>-setup.exe. The installer
# carries the program and the files it reads from beside itself; never a
# module library.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: make-installer.sh <build dir> <output dir>}" && pwd)
out=${2:?usage: make-installer.sh <build dir> <output dir>}
version=$(sed -n 's/^project(VeltarisDeviceEnroller VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ -n "$version" ] || { echo "make-installer: no version in CMakeLists.txt" >&2; exit 1; }

files=(veltaris-enroller.exe Copyright.txt logo.png public_suffix_list.dat)
work=$build/installer
rm -rf "$work"
mkdir -p "$work/stage" "$out"
for file in "${files[@]}"; do
  [ -f "$build/bin/$file" ] || { echo "make-installer: $build/bin/$file is missing" >&2; exit 1; }
  cp "$build/bin/$file" "$work/stage/"
done
# The uninstaller removes exactly the files installed.
for file in "${files[@]}"; do
  printf 'Delete "$INSTDIR\\%s"\n' "$file"
done > "$work/uninstall-files.nsh"
convert "$repo/app/resources/logo.png" -define icon:auto-resize=16,24,32,48,64,128,256 "$work/enroller.ico"

setup=$(cd "$out" && pwd)/veltaris-enroller-$version-setup.exe
makensis -V2 -WX -DVERSION="$version" -DWORK="$work" -DOUTFILE="$setup" "$here/installer.nsi"
echo "$setup"
