#!/usr/bin/env bash
# Builds the static Windows (x86_64-w64-mingw32) libraries the program links,
# from Debian's source packages, into one prefix.
# Usage: build-deps.sh <work-dir> [library...]
#   library      zlib libpng libjpeg wxwidgets hostheaders mbedtls googletest
#                libpsl cpprest (default all, in this order); a library
#                needs the ones before it that it uses (libpng zlib,
#                wxwidgets zlib libpng libjpeg, cpprest hostheaders)
#   <work-dir>/prefix   the installed headers and libraries
#   <work-dir>/build    the build trees (removed after each success)
#   <work-dir>/stamps   one file for each finished library, so that an
#                       interrupted run goes on where it stopped
#   <work-dir>/logs     each library's build output and times.txt
# Needs the source packages in VELTARIS_WINDOWS_SOURCES (see fetch_sources).
# JOBS sets make's parallelism (default 2).
set -euo pipefail
# A failure inside $(...) stops the build too.
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=${1:?usage: build-deps.sh <work-dir> [library...]}
shift
all_libraries=(zlib libpng libjpeg wxwidgets hostheaders mbedtls googletest libpsl cpprest)
libraries=("${@:-${all_libraries[@]}}")
sources=${VELTARIS_WINDOWS_SOURCES:?set VELTARIS_WINDOWS_SOURCES}
jobs=${JOBS:-2}
prefix=$work/prefix
triple=x86_64-w64-mingw32
toolchain=$repo/cmake/windows/$triple.cmake
export CC=$triple-gcc-posix CXX=$triple-g++-posix
export AR=$triple-ar RANLIB=$triple-ranlib
# No debug information: the libraries are only linked into the program.
export CFLAGS="-O2" CXXFLAGS="-O2"
export VELTARIS_WINDOWS_PREFIX=$prefix
mkdir -p "$prefix/include" "$prefix/lib" "$work/build" "$work/stamps" "$work/logs"

# The source versions of Debian 12's main suite (the security pool's newer
# point versions are not always downloadable as sources).
source_packages=(
  zlib=1:1.2.13.dfsg-1
  libpng1.6=1.6.39-2+deb12u5
  libjpeg-turbo=1:2.1.5-2
  wxwidgets3.2=3.2.2+dfsg-2
  mbedtls=2.28.3-1
  cpprest=2.10.18-1
  libpsl=0.21.2-1
)

fetch_sources() {
  mkdir -p "$sources"
  local missing=()
  local spec lib
  for lib in "${libraries[@]}"; do
    spec=$(source_package_of "$lib") || continue
    local name=${spec%%=*} version=${spec#*=}
    version=${version#*:}
    [ -f "$sources/${name}_${version}.dsc" ] || missing+=("$spec")
  done
  [ ${#missing[@]} -eq 0 ] && return
  (cd "$sources" && apt-get source --download-only "${missing[@]}")
}

# source_package_of <library>: the entry of source_packages it is built
# from; fails for the libraries that need no source package.
source_package_of() {
  local package spec
  case "$1" in
    libpng) package=libpng1.6 ;;
    libjpeg) package=libjpeg-turbo ;;
    wxwidgets) package=wxwidgets3.2 ;;
    hostheaders|googletest) return 1 ;;
    *) package=$1 ;;
  esac
  for spec in "${source_packages[@]}"; do
    [ "${spec%%=*}" = "$package" ] && { echo "$spec"; return 0; }
  done
  return 1
}

# unpack <source-package>: extracts it with Debian's patches applied into the
# build directory and prints the tree's path.
unpack() {
  local spec name version dir
  for spec in "${source_packages[@]}"; do
    [ "${spec%%=*}" = "$1" ] && break
  done
  name=${spec%%=*}
  version=${spec#*=}
  version=${version#*:}
  dir=$work/build/$name
  rm -rf "$dir"
  dpkg-source --no-check -x "$sources/${name}_${version}.dsc" "$dir" >/dev/null
  echo "$dir"
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
}

build_zlib() {
  # The repacked source has no Windows makefile; the library is a handful of
  # C files.
  local src
  src=$(unpack zlib)
  cd "$src"
  local objects=() f
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
           inffast inflate inftrees trees uncompr zutil; do
    $CC $CFLAGS -c "$f.c" -o "$f.o"
    objects+=("$f.o")
  done
  $AR rcs "$prefix/lib/libz.a" "${objects[@]}"
  cp zlib.h zconf.h "$prefix/include/"
}

build_libpng() {
  local src
  src=$(unpack libpng1.6)
  cmake_cross -S "$src" -B "$src/build" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DZLIB_ROOT="$prefix"
  cmake --build "$src/build" -j "$jobs" --target install
}

build_libjpeg() {
  local src
  src=$(unpack libjpeg-turbo)
  # No SIMD: it needs nasm, and the program decodes only small images.
  cmake_cross -S "$src" -B "$src/build" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=OFF -DCMAKE_INSTALL_DEFAULT_LIBDIR=lib
  cmake --build "$src/build" -j "$jobs" --target install
}

build_wxwidgets() {
  local src
  src=$(unpack wxwidgets3.2)
  mkdir -p "$src/msw"
  cd "$src/msw"
  # Only the libraries the program links (base, core, adv, html) and the image
  # formats it registers (PNG, JPEG, GIF, XPM). The toolkit's default debug
  # level stays, as in Debian's own build: at level 0 wxLogDebug and
  # wxLogTrace compile to nothing and the log file would lose its debug
  # records.
  ../configure --host=$triple --prefix="$prefix" --with-msw --disable-shared \
    --enable-unicode --disable-debug_info \
    --with-zlib=sys --with-libpng=sys --with-libjpeg=sys --without-libtiff \
    --without-expat --without-liblzma --without-opengl --without-regex \
    --disable-xrc --disable-webview --disable-mediactrl --disable-stc \
    --disable-ribbon --disable-propgrid --disable-aui --disable-richtext \
    --disable-debugreport --disable-webrequest --disable-sockets \
    --disable-tests \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
  make -j "$jobs"
  make install
}

build_mbedtls() {
  local src
  src=$(unpack mbedtls)
  cmake_cross -S "$src" -B "$src/build" -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF \
    -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF \
    -DMBEDTLS_FATAL_WARNINGS=OFF
  cmake --build "$src/build" -j "$jobs" --target install
}

build_googletest() {
  rm -rf "$work/build/googletest"
  cmake_cross -S /usr/src/googletest -B "$work/build/googletest" -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON
  cmake --build "$work/build/googletest" -j "$jobs" --target install
}

build_cpprest() {
  local src
  src=$(unpack cpprest)
  patch -d "$src" -p1 < "$here/patches/cpprest-mingw-winhttp.patch"
  # Lower-case spellings of Windows headers that cpprestsdk includes with
  # their MSVC capitalisation; the mingw headers are all lower-case.
  mkdir -p "$src/mingw-shims"
  local header
  for header in SDKDDKVer.h Strsafe.h VersionHelpers.h Wincrypt.h; do
    echo "#include <${header,,}>" > "$src/mingw-shims/$header"
  done
  cmake_cross -S "$src" -B "$src/build" \
    -DCMAKE_CXX_FLAGS="$CXXFLAGS -I$src/mingw-shims" \
    -DCPPREST_PPLX_IMPL=winpplx -DCPPREST_HTTP_CLIENT_IMPL=winhttp \
    -DCPPREST_EXCLUDE_WEBSOCKETS=ON -DCPPREST_EXCLUDE_COMPRESSION=ON \
    -DCPPREST_EXCLUDE_BROTLI=ON -DCPPREST_HTTP_LISTENER_IMPL=none \
    -DBUILD_TESTS=OFF -DBUILD_SAMPLES=OFF -DWERROR=OFF \
    -DCPPREST_INSTALL_HEADERS=ON
  cmake --build "$src/build" -j "$jobs" --target install
}

build_libpsl() {
  local src
  src=$(unpack libpsl)
  cat > "$src/cross.ini" <<EOF
[binaries]
c = '$CC'
ar = '$AR'
strip = '$triple-strip'
windres = '$triple-windres'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  # No built-in list and no IDNA library: the program loads the public suffix
  # list shipped beside it (Debian's publicsuffix data). The build still reads
  # the list for its own tools.
  meson setup "$src/build" "$src" --cross-file "$src/cross.ini" --prefix="$prefix" \
    --libdir=lib --default-library=static --buildtype=release \
    -Dbuiltin=false -Druntime=no -Ddocs=false \
    -Dpsl_file=/usr/share/publicsuffix/public_suffix_list.dat \
    -Dpsl_testfile=/usr/share/doc/publicsuffix/examples/test_psl.txt
  # The library alone: the command-line tool needs localtime_r, which the
  # Windows C runtime lacks.
  ninja -C "$src/build" -j "$jobs" src/libpsl.a
  meson install -C "$src/build" --no-rebuild --tags devel
}

# Headers taken from the build machine: the standard PKCS#11 header (p11-kit's
# copy packs the structures on Windows itself) and Boost's header-only
# libraries.
build_hostheaders() {
  mkdir -p "$prefix/include/p11-kit"
  cp /usr/include/p11-kit-1/p11-kit/pkcs11.h "$prefix/include/p11-kit/"
  ln -sfn /usr/include/boost "$prefix/include/boost"
}

# step <name>: builds one library unless its stamp is there, logging its
# output and time.
step() {
  local name=$1 start
  [ -f "$work/stamps/$name" ] && return
  echo "build-deps: $name ..."
  start=$(date +%s)
  # set -e holds inside the subshell only when it is not tested by an if.
  set +e
  ( set -e; "build_$name" ) > "$work/logs/$name.log" 2>&1
  local status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "build-deps: $name failed; the end of $work/logs/$name.log:" >&2
    tail -n 30 "$work/logs/$name.log" >&2
    exit 1
  fi
  local took=$(( $(date +%s) - start ))
  printf '%-12s %5d s\n' "$name" "$took" | tee -a "$work/logs/times.txt"
  rm -rf "${work:?}/build/"*
  touch "$work/stamps/$name"
}

fetch_sources
for lib in "${libraries[@]}"; do
  step "$lib"
done
