#!/usr/bin/env bash
# Builds the Debian package orvanta_VERSION_ARCH.deb with CPack into the checkout's top folder
# and prints its path on the last line: a Release build of the executables only (no tests or
# benchmarks) in build-package/, with Debian's hardening flags, installed under /usr and
# stripped. The package holds only what the install rules put into CPack's fresh staging
# folder, so an earlier build in build-package/ is reused safely.
#   scripts/package.sh                          as above
#   scripts/package.sh --configure DIR ARGS...  only configures DIR for packaging (Debian's
#                                               flags, /usr), with further cmake ARGS
#   scripts/package.sh --from DIR               packages DIR, configured that way before
# scripts/test.sh configures its own build with --configure (its tests run the very programs
# that are packaged) and then packages it with --from, instead of compiling everything again.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's own compiler and linker flags (fortified functions, stack protector, full RELRO,
# immediate binding), without -g: the package carries no debug symbols.
configure() {
  local build="$1"
  shift
  local cppflags cxxflags ldflags
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  cxxflags=$(dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /')
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" "$@" >/dev/null
}

case "${1:-}" in
  --configure)
    shift
    configure "$@"
    exit 0
    ;;
  --from)
    build="$2"
    if ! grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build/CMakeCache.txt" 2>/dev/null; then
      echo "scripts/package.sh: $build was not configured with scripts/package.sh --configure" >&2
      exit 2
    fi
    ;;
  "")
    bash scripts/setup.sh
    build=build-package
    configure "$build" -DCMAKE_BUILD_TYPE=Release -DORVANTA_WERROR=ON -DORVANTA_BUILD_TESTS=OFF \
      -DORVANTA_BUILD_BENCHMARKS=OFF -DORVANTA_BUILD_DESKTOP=ON
    ;;
  *)
    echo "usage: scripts/package.sh [--configure DIR CMAKE_ARGS... | --from DIR]" >&2
    exit 2
    ;;
esac
cmake --build "$build" -j"$(nproc)"

# Earlier packages go, so that ./orvanta_*.deb names this one only.
rm -f "$build"/orvanta_*.deb orvanta_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/orvanta_*.deb)
mv "$package" .
echo "$PWD/$(basename "$package")"
