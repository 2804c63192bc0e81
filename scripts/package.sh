#!/usr/bin/env bash
# Builds the Debian package orvanta_VERSION_ARCH.deb with CPack into the checkout's top folder
# and prints its path on the last line: a Release build of the executables only (no tests or
# benchmarks) in build-package/, with Debian's hardening flags, installed under /usr and
# stripped. The package holds only what the install rules put into CPack's fresh staging
# folder, so an earlier build in build-package/ is reused safely.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Debian's own compiler and linker flags (fortified functions, stack protector, full RELRO,
# immediate binding), without -g: the package carries no debug symbols.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /')
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DORVANTA_WERROR=ON -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCHMARKS=OFF \
  -DORVANTA_BUILD_DESKTOP=ON -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-package -j"$(nproc)"

# Earlier packages go, so that ./orvanta_*.deb names this one only.
rm -f build-package/orvanta_*.deb orvanta_*.deb
(cd build-package && cpack -G DEB >/dev/null)
package=$(ls build-package/orvanta_*.deb)
mv "$package" .
echo "$PWD/$(basename "$package")"
