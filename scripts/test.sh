#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build (with the reliability suite), the
# fuzz targets for 20 s each, then the address and undefined-behaviour sanitizer build, and the
# formatting check.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j2

ORVANTA_FUZZ_JOBS=2 bash scripts/fuzz.sh 20

cmake -S . -B build-sanitize -DORVANTA_SANITIZE=ON -DORVANTA_WERROR=ON \
  -DORVANTA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j2

# The Debian package: built and checked by Debian's tools; in CI also installed, used and purged.
bash tests/package_test.sh

bash scripts/format.sh --check
