#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds a C host against it through
# find_package(Brisolt) and through pkg-config and runs it, then makes the Debian package and
# checks its files against the installation and its declared dependencies.
set -uo pipefail
: "${BUILD_DIR:?}" "${CMAKE:?}" "${CPACK:?}" "${CC:?}" "${GENERATOR:?}" "${HERE:?}" "${LIBDIR:?}"
: "${BUILT_LIBRARY:?}" "${SONAME:?}" "${VERSION:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
prefix=$work/prefix

"$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" --strip >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

# What an integrator and a host look for, each where the usual prefixes put it.
for f in "$LIBDIR/libBrisolt.so.$VERSION" "$LIBDIR/$SONAME" "$LIBDIR/libBrisolt.so" include/Brisolt.h \
    bin/brisolt-host bin/datapacket-dump share/man/man1/brisolt-host.1.gz share/man/man1/datapacket-dump.1.gz \
    share/brisolt/schema.sql share/doc/brisolt/README.md "$LIBDIR/cmake/Brisolt/BrisoltConfig.cmake" \
    "$LIBDIR/cmake/Brisolt/BrisoltConfigVersion.cmake" "$LIBDIR/pkgconfig/brisolt.pc"; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
soname=$(objdump -p "$prefix/$LIBDIR/libBrisolt.so.$VERSION" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libBrisolt.so.${VERSION%%.*}" ] || fail "SONAME is '$soname'"
[ "$(readlink "$prefix/$LIBDIR/libBrisolt.so")" = "$SONAME" ] || fail "libBrisolt.so does not lead to $SONAME"
# Every page renders without a warning.
for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# The header compiles as C++ too, where the declaration must keep C linkage.
printf '#include <Brisolt.h>\nextern "C" int32_t ShowForm(void);\n' |
  c++ -fsyntax-only -Werror -x c++ -I"$prefix/include" - || fail "Brisolt.h does not compile as C++"

# The host, without a display: the library loads from the prefix, ShowForm says why it shows
# nothing and returns 0.
run_host() {   # run_host HOW EXE [VAR=VALUE...]
  local how=$1 exe=$2; shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$exe" >"$work/$how.out" 2>"$work/$how.err"
  local status=$?
  [ "$status" -eq 0 ] || fail "$how: the host exited with $status: $(cat "$work/$how.err")"
  local loaded
  loaded=$(sed -n 's/^loaded //p' "$work/$how.out")
  [ "$(realpath -e "$loaded" 2>/dev/null)" = "$(realpath "$prefix/$LIBDIR/libBrisolt.so.$VERSION")" ] ||
    fail "$how: loaded '$loaded', not the installed library"
  grep -qx 'ShowForm returned 0' "$work/$how.out" || fail "$how: $(cat "$work/$how.out")"
  grep -q '^ShowForm: no display.*the window cannot be shown' "$work/$how.err" ||
    fail "$how: stderr: $(cat "$work/$how.err")"
}

"$CMAKE" -S "$HERE/consumer" -B "$work/consumer" -G "$GENERATOR" -DCMAKE_C_COMPILER="$CC" \
  -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$HERE/host.c" >"$work/consumer.log" 2>&1 &&
  "$CMAKE" --build "$work/consumer" >>"$work/consumer.log" 2>&1
if [ -x "$work/consumer/host" ]; then
  run_host find_package "$work/consumer/host"
else
  cat "$work/consumer.log" >&2; fail "the host does not build through find_package(Brisolt)"
fi

# The SONAME changes with the major version: a host that asks for another one finds none.
if "$CMAKE" -S "$HERE/consumer" -B "$work/consumer-next" -G "$GENERATOR" -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$HERE/host.c" -DWANT=$((${VERSION%%.*} + 1)).0 \
    >"$work/consumer-next.log" 2>&1; then
  fail "find_package(Brisolt $((${VERSION%%.*} + 1)).0) accepted version $VERSION"
fi
# The README's pictures are where its links lead.
grep -o '](docs/[^)]*)' "$prefix/share/doc/brisolt/README.md" | sed 's/^](//; s/)$//' | while read -r link; do
  [ -e "$prefix/share/doc/brisolt/$link" ] || echo "$link"
done >"$work/broken-links"
[ ! -s "$work/broken-links" ] || fail "the installed README links to what is not installed: $(cat "$work/broken-links")"

export PKG_CONFIG_PATH="$prefix/$LIBDIR/pkgconfig"
[ "$(pkg-config --modversion brisolt)" = "$VERSION" ] || fail "pkg-config: version $(pkg-config --modversion brisolt)"
# shellcheck disable=SC2046
if "$CC" -Wall -Wextra -Werror -o "$work/pc-host" "$HERE/host.c" $(pkg-config --cflags --libs brisolt); then
  run_host pkg-config "$work/pc-host" LD_LIBRARY_PATH="$(pkg-config --variable=libdir brisolt)"
else
  fail "the host does not build through pkg-config"
fi

# The installed brisolt-host takes the library installed beside it: the stripped copy, which
# differs from the build's.
if cmp -s "$BUILT_LIBRARY" "$prefix/$LIBDIR/libBrisolt.so.$VERSION"; then
  fail "the installed library is the build's own bytes: cannot tell them apart"
fi
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u FIREBIRD_LOCK -u FIREBIRD_TMP \
  "$prefix/bin/brisolt-host" --demo "$work/demo" >"$work/demo.out" 2>&1
cmp -s "$work/demo/libBrisolt.so" "$prefix/$LIBDIR/libBrisolt.so.$VERSION" ||
  fail "the installed host's demo did not take the installed library: $(cat "$work/demo.out")"

# The package holds exactly what the installation holds, under /usr.
(cd "$work" && "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/package") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb=$work/package/brisolt_${VERSION}_${arch}.deb
if [ ! -f "$deb" ]; then
  fail "no $(basename "$deb"): $(ls "$work/package")"
else
  [ "$(dpkg-deb -f "$deb" Package)" = brisolt ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort >"$work/deb.files"
  (cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed.files"
  diff "$work/installed.files" "$work/deb.files" >"$work/files.diff" ||
    fail "the package's files differ from the installation's (< installed, > packaged): $(cat "$work/files.diff")"

  # Run-time dependencies: the libraries linked, and what is loaded or used by name.
  depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
  for p in libqt6widgets6 libqt6gui6 libqt6core6 libfbclient2 libc6 libstdc++6 \
      firebird3.0-server-core fonts-arphic-uming fontconfig; do
    grep -qx "$p" <<<"$depends" || fail "Depends lacks $p: $(dpkg-deb -f "$deb" Depends)"
  done
  # Build and test packages are never run-time ones.
  while read -r p; do
    case $p in
      *-dev|*-dev-tools|googletest|cmake|ninja-build|g++*|gcc*|clang*|xvfb|xdotool|openbox|libbenchmark*|libgtest*|libgmock*)
        fail "Depends names a build or test package: $p" ;;
    esac
  done <<<"$depends"
  # apt would install it here: every dependency names a package that exists, in a version
  # this system has.
  apt-get install -s "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install -s: $(tail -5 "$work/apt.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "installation, hosts and package: all checks passed"
