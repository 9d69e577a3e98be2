#!/bin/bash
# Runs inside the chroot (scripts/windows-stack/build calls it): libraries.sh STEP builds one step of the stack
# into /stack/sysroot, static for x86_64-w64-mingw32, from the source packages in /stack/src.
set -euo pipefail
STEP=$1
RECIPE=/stack/recipe
SRC=/stack/src
WORK=/stack/work
BLD=/stack/bld
PREFIX=/stack/sysroot
TOOLS=/stack/tools
HOST=x86_64-w64-mingw32
JOBS=$(nproc)
NICE="nice -n 10"
PKG_CONFIG=$TOOLS/$HOST-pkg-config
unset PKG_CONFIG_PATH CFLAGS CXXFLAGS LDFLAGS CPPFLAGS
# librsvg's current revision has no Debian tarball in the archive here; this one's carries the crates it needs.
LIBRSVG_DEBIAN=librsvg_2.60.0+dfsg-1.debian.tar.xz

# unpack PACKAGE: a fresh tree of the source package in $WORK/PACKAGE (with Debian's patches when its .dsc is
# whole in the archive, else its plain orig tarball), then this recipe's patches/PACKAGE-*.patch. Sets S.
unpack() {
  local p=$1 dsc orig patch
  S=$WORK/$p
  rm -rf "$S"
  mkdir -p "$WORK"
  dsc=$(find "$SRC" -maxdepth 1 -name "${p}_*.dsc" | sort -V | tail -n 1)
  if [[ -z $dsc ]] || ! dpkg-source --no-check -x "$dsc" "$S" >/dev/null 2>&1; then
    rm -rf "$S"
    orig=$(find "$SRC" -maxdepth 1 -name "${p}_*.orig.tar.*" ! -name '*.asc' | sort -V | tail -n 1)
    echo "$p: no whole .dsc in the archive, the plain $(basename "$orig")"
    mkdir -p "$S"
    tar xf "$orig" -C "$S" --strip-components=1
  fi
  for patch in "$RECIPE"/patches/"$p"-*.patch; do
    [[ -e $patch ]] || continue
    echo "$p: $(basename "$patch"): $(head -n 1 "$patch")"
    patch -d "$S" -p1 --no-backup-if-mismatch <"$patch"
  done
}

# pc_fix NAME.pc: this recipe's fixes of an installed .pc file (see pc-fixes).
pc_fix() {
  local pc=$1 path=$PREFIX/lib/pkgconfig/$1 file field op words w n=0
  while read -r file field op words; do
    [[ $file == "$pc" ]] || continue
    if [[ $op == + ]]; then
      if grep -q "^$field:" "$path"; then
        sed -i "s|^$field:\(.*\)$|$field:\1 $words|" "$path"
      else
        echo "$field: $words" >>"$path"
      fi
    else
      for w in $words; do
        sed -i "/^$field:/s/ $w\( \|$\)/\1/" "$path"
      done
    fi
    n=$((n + 1))
  done < <(grep -v '^#' "$RECIPE/pc-fixes")
  if ((n == 0)); then echo "pc-fixes has nothing for $pc"; exit 1; fi
  grep -E '^(Cflags|Libs)' "$path"
}

meson_build() { # builddir meson-options...
  local b=$BLD/$1
  shift
  rm -rf "$b"
  $NICE meson setup "$b" "$S" --cross-file "$TOOLS/cross.txt" --prefix "$PREFIX" --libdir lib \
    --buildtype release --default-library static --wrap-mode nodownload "$@"
  $NICE ninja -C "$b" -j"$JOBS"
  ninja -C "$b" install >/dev/null
}
cmake_build() { # source-subdir builddir cmake-options...
  local s=$S/$1 b=$BLD/$2
  shift 2
  rm -rf "$b"
  $NICE cmake -S "$s" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLS/toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@"
  $NICE ninja -C "$b" -j"$JOBS"
  ninja -C "$b" install >/dev/null
}
configure_build() { # source-subdir builddir configure-options...   ($MAKE_DIRS: only these subfolders)
  local s=$S/$1 b=$BLD/$2 d
  shift 2
  rm -rf "$b"
  mkdir -p "$b"
  cd "$b"
  PKG_CONFIG=$PKG_CONFIG CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
    $NICE "$s/configure" --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
    --disable-dependency-tracking "$@"
  for d in ${MAKE_DIRS:-.}; do
    $NICE make -C "$d" -j"$JOBS"
    make -C "$d" install >/dev/null
  done
}

b_tools() {
  rm -rf "$PREFIX" "$TOOLS" "$BLD"
  mkdir -p "$PREFIX"/{bin,include,lib/pkgconfig,share/pkgconfig} "$TOOLS" "$BLD"
  cat >"$PKG_CONFIG" <<EOF
#!/bin/sh
# pkg-config for the Windows sysroot: sees only its .pc files, always static.
PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig
export PKG_CONFIG_LIBDIR
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
exec /usr/bin/pkgconf --static "\$@"
EOF
  chmod +x "$PKG_CONFIG"
  cat >"$TOOLS/cross.txt" <<EOF
[binaries]
c = '$HOST-gcc'
cpp = '$HOST-g++'
ar = '$HOST-ar'
strip = '$HOST-strip'
windres = '$HOST-windres'
pkg-config = '$PKG_CONFIG'
glib-mkenums = '/usr/bin/glib-mkenums'
glib-genmarshal = '/usr/bin/glib-genmarshal'
glib-compile-resources = '/usr/bin/glib-compile-resources'
glib-compile-schemas = '/usr/bin/glib-compile-schemas'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'

[properties]
pkg_config_libdir = '$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig'

[built-in options]
c_args = ['-I$PREFIX/include']
cpp_args = ['-I$PREFIX/include']
c_link_args = ['-L$PREFIX/lib']
cpp_link_args = ['-L$PREFIX/lib']
EOF
  cat >"$TOOLS/toolchain.cmake" <<EOF
# x86_64-w64-mingw32 (posix threads) against the Windows sysroot $PREFIX
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $HOST-gcc)
set(CMAKE_CXX_COMPILER $HOST-g++)
set(CMAKE_RC_COMPILER $HOST-windres)
set(CMAKE_AR /usr/bin/$HOST-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/$HOST-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH $PREFIX /usr/$HOST)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH $PREFIX)
set(PKG_CONFIG_EXECUTABLE $PKG_CONFIG CACHE FILEPATH "")
EOF
}

b_zlib() {
  unpack zlib
  # The orig tarball has no Makefile for mingw: its sources are compiled as they are.
  local b=$BLD/zlib f version
  rm -rf "$b"
  mkdir -p "$b"
  cd "$S"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil; do
    $NICE $HOST-gcc -O2 -D_LARGEFILE64_SOURCE=1 -c $f.c -o "$b/$f.o" &
  done
  wait
  $HOST-ar rcs "$b/libz.a" "$b"/*.o
  install -m644 "$b/libz.a" "$PREFIX/lib/"
  install -m644 zlib.h zconf.h "$PREFIX/include/"
  version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' zlib.h)
  printf '%s\n' "prefix=$PREFIX" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' 'Name: zlib' \
    'Description: zlib compression library' "Version: $version" 'Libs: -L${libdir} -lz' \
    'Cflags: -I${includedir}' >"$PREFIX/lib/pkgconfig/zlib.pc"
}
b_libpng() {
  unpack libpng1.6
  cmake_build . libpng -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_TOOLS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"
}
b_pixman() {
  unpack pixman
  meson_build pixman -Dtests=disabled -Ddemos=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled
}
b_freetype() {
  unpack freetype
  meson_build freetype -Dbrotli=disabled -Dbzip2=disabled -Dharfbuzz=disabled -Dpng=disabled -Dzlib=system \
    -Dtests=disabled
}
b_expat() {
  unpack expat
  cmake_build expat expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
}
b_libffi() {
  unpack libffi
  # The orig tarball is a git export without configure.
  if [[ ! -x $S/configure ]]; then (cd "$S" && autoreconf -fi); fi
  configure_build . libffi --disable-docs --disable-multi-os-directory
}
b_pcre2() {
  unpack pcre2
  cmake_build . pcre2 -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF
  pc_fix libpcre2-8.pc
}
b_libintl() {
  unpack gettext
  # Only libintl: gettext-runtime configured, intl/ built. Its own iconv use is off (mingw has none; glib
  # brings win_iconv).
  MAKE_DIRS=intl configure_build gettext-runtime gettext-runtime --disable-java --disable-csharp \
    --disable-libasprintf --disable-c++ --disable-openmp --disable-curses --without-libiconv-prefix \
    --with-included-gettext am_cv_func_iconv=no
}
b_glib() {
  unpack glib2.0
  meson_build glib -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dman-pages=disabled \
    -Ddocumentation=false -Dsysprof=disabled -Dlibmount=disabled -Dselinux=disabled -Dxattr=false \
    -Dlibelf=disabled -Dglib_debug=disabled -Dintrospection=disabled
  pc_fix glib-2.0.pc
}
b_fribidi() {
  unpack fribidi
  meson_build fribidi -Ddocs=false -Dtests=false -Dbin=false
}
b_harfbuzz() {
  unpack harfbuzz
  meson_build harfbuzz -Dglib=enabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled -Dicu=disabled \
    -Dgraphite2=disabled -Dfreetype=enabled -Dgdi=enabled -Ddirectwrite=enabled -Dtests=disabled \
    -Dintrospection=disabled -Ddocs=disabled -Dbenchmark=disabled -Dutilities=disabled
}
b_cairo() {
  unpack cairo
  meson_build cairo -Ddwrite=enabled -Dfontconfig=disabled -Dfreetype=disabled -Dpng=enabled -Dzlib=enabled \
    -Dglib=enabled -Dquartz=disabled -Dtee=disabled -Dxcb=disabled -Dxlib=disabled -Dxlib-xcb=disabled \
    -Dtests=disabled -Dlzo=disabled -Dgtk2-utils=disabled -Dspectre=disabled -Dsymbol-lookup=disabled \
    -Dgtk_doc=false
  pc_fix cairo.pc
}
b_pango() {
  unpack pango1.0
  meson_build pango -Dintrospection=disabled -Dfontconfig=disabled -Dfreetype=disabled -Dcairo=enabled \
    -Dlibthai=disabled -Dxft=disabled -Ddocumentation=false -Dman-pages=false -Dbuild-testsuite=false \
    -Dbuild-examples=false -Dsysprof=disabled
}
b_libxml2() {
  unpack libxml2
  cmake_build . libxml2 -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_THREADS=ON
}
b_gdk_pixbuf() {
  unpack gdk-pixbuf
  meson_build gdk-pixbuf -Dpng=enabled -Dtiff=disabled -Djpeg=disabled -Dgif=disabled -Dothers=disabled \
    -Dbuiltin_loaders=png -Dgtk_doc=false -Ddocs=false -Dintrospection=disabled -Dman=false -Drelocatable=false \
    -Dnative_windows_loaders=false -Dtests=false -Dinstalled_tests=false -Dgio_sniffing=false
  # The loaders it builds as DLLs anyway: only the built-in PNG loader is used.
  rm -rf "$PREFIX/lib/gdk-pixbuf-2.0"
}
b_sdl2() {
  unpack libsdl2
  cmake_build . sdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF
  pc_fix sdl2.pc
}
b_epoxy() {
  unpack libepoxy
  meson_build epoxy -Ddocs=false -Dglx=no -Degl=no -Dx11=false -Dtests=false
}
b_fmt() {
  unpack fmtlib
  cmake_build . fmt -DFMT_TEST=OFF -DFMT_DOC=OFF
}
b_spdlog() {
  unpack spdlog
  # Debian's tarball has no bundled fmt: the one built above.
  cmake_build . spdlog -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF
}

b_rust_std() {
  # Debian 13 ships no std for x86_64-pc-windows-gnu: built from rust-src (library/) with -Zbuild-std, its
  # crates.io dependencies taken from the vendor/ of rustc's orig tarball, offline.
  local T=x86_64-pc-windows-gnu r=/stack/rust lib lock orig top crates c
  lib=$(echo /usr/src/rustc-*/library)
  lock=$lib/Cargo.lock
  orig=$(find "$SRC" -maxdepth 1 -name 'rustc_*.orig.tar.xz' | sort -V | tail -n 1)
  top=$(basename "${lib%/library}")-src
  rm -rf "$r"
  mkdir -p "$r/vendor" "$r/dummy/src" "$r/dummy/.cargo"
  # name-version of every registry package in the std's lock, but those Debian pruned from vendor/ (the
  # windows crates, which std on windows-gnu does not use; they come as stubs below).
  crates=$(awk '/^name = /{n=$3} /^version = /{v=$3} /^source = "registry/{print n "-" v}' "$lock" | tr -d '"' |
    grep -v '^windows')
  tar xJf "$orig" -C "$r/vendor" --strip-components=2 $(for c in $crates; do echo "$top/vendor/$c"; done)
  # Cargo resolves the windows crates all the same: the empty stubs of Debian's librsvg tarball do.
  mkdir -p "$r/librsvg"
  tar xJf "$SRC/$LIBRSVG_DEBIAN" -C "$r/librsvg" debian/missing-sources
  for c in windows-sys windows-targets windows_aarch64_gnullvm windows_aarch64_msvc windows_i686_gnu \
    windows_i686_gnullvm windows_i686_msvc windows_x86_64_gnu windows_x86_64_gnullvm windows_x86_64_msvc; do
    cp -a "$r/librsvg/debian/missing-sources/$c" "$r/vendor/$c-stub"
  done
  printf '%s\n' '[package]' 'name = "dummy"' 'version = "0.1.0"' 'edition = "2021"' >"$r/dummy/Cargo.toml"
  echo 'pub fn f() -> u32 { 42 }' >"$r/dummy/src/lib.rs"
  printf '%s\n' '[source.crates-io]' 'replace-with = "vendored"' '[source.vendored]' "directory = \"$r/vendor\"" \
    "[target.$T]" "linker = \"$HOST-gcc\"" "ar = \"$HOST-ar\"" >"$r/dummy/.cargo/config.toml"
  cd "$r/dummy"
  # The std's sources and its startup objects use unstable features.
  export RUSTC_BOOTSTRAP=1
  CARGO_HOME=$r/cargo-home $NICE cargo build --offline --release -j"$JOBS" \
    -Zbuild-std=std,panic_unwind,panic_abort --target $T
  local d=/usr/lib/rustlib/$T/lib
  rm -rf "/usr/lib/rustlib/$T"
  mkdir -p "$d"
  cp target/$T/release/deps/*.rlib "$d/"
  rm -f "$d"/libdummy-*.rlib
  # The startup objects rustc links into every windows-gnu executable.
  for c in rsbegin rsend; do
    rustc --target $T --emit=obj -o "$d/$c.o" -C panic=abort -C opt-level=3 --crate-type=lib \
      "$lib/rtstartup/$c.rs"
  done
  ls "$d"
}

b_librsvg() {
  local debian
  S=$WORK/librsvg
  rm -rf "$S"
  mkdir -p "$S"
  tar xJf "$(find "$SRC" -maxdepth 1 -name 'librsvg_*.orig.tar.xz' | sort -V | tail -n 1)" -C "$S" \
    --strip-components=1
  tar xJf "$SRC/$LIBRSVG_DEBIAN" -C "$S"
  (cd "$S" && while read -r p; do [[ -z $p ]] || patch -p1 -s <"debian/patches/$p"; done <debian/patches/series)
  "$RECIPE/files/windows-crates" "$S/debian/missing-sources"
  for p in "$RECIPE"/patches/librsvg-*.patch; do
    echo "librsvg: $(basename "$p"): $(head -n 1 "$p")"
    patch -d "$S" -p1 --no-backup-if-mismatch <"$p"
  done
  # windows-targets links -lwindows.0.52.0, the import library of windows_x86_64_gnu (a stub here).
  cp "$RECIPE/files/libwindows.0.52.0.a" "$PREFIX/lib/"
  mkdir -p /stack/cargo-home
  printf '%s\n' '[source.crates-io]' 'replace-with = "debian-vendored"' '[source.debian-vendored]' \
    "directory = \"$S/debian/missing-sources\"" '[target.x86_64-pc-windows-gnu]' "linker = \"$HOST-gcc\"" \
    "ar = \"$HOST-ar\"" '[net]' 'offline = true' >/stack/cargo-home/config.toml
  # winapi links mingw-w64's own import libraries (Debian dropped its bundled ones).
  export CARGO_HOME=/stack/cargo-home CARGO_BUILD_JOBS=$JOBS WINAPI_NO_BUNDLED_LIBRARIES=1
  meson_build librsvg -Dtriplet=x86_64-pc-windows-gnu -Dintrospection=disabled -Dvala=disabled -Ddocs=disabled \
    -Dtests=false -Dpixbuf=enabled -Dpixbuf-loader=disabled -Davif=disabled
  pc_fix librsvg-2.0.pc
  ls -l "$PREFIX/lib/librsvg-2.a"
}

b_shim() {
  mkdir -p /stack/out
  $HOST-gcc -O2 -shared -o /stack/out/bcryptprimitives.dll "$RECIPE/files/bcryptprimitives.c" -ladvapi32 \
    -Wl,--kill-at
}

"b_${STEP//-/_}"
