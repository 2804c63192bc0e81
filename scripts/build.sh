#!/usr/bin/env bash
# Configures and builds Orvanta into build/ (after making sure the packages are there): every
# target, tests and benchmarks included. With --run, only what the main job runs (the
# executable and its scripts), after installing only the packages that needs, into build-run/:
# build/ keeps its panel and launcher for an install made from it afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--run" ]; then
  bash scripts/setup.sh --run
  cmake -S . -B build-run -DORVANTA_WERROR=ON -DORVANTA_BUILD_TESTS=OFF \
    -DORVANTA_BUILD_BENCHMARKS=OFF -DORVANTA_BUILD_DESKTOP=OFF >/dev/null
  cmake --build build-run -j"$(nproc)" --target Orvanta
else
  bash scripts/setup.sh
  cmake -S . -B build -DORVANTA_WERROR=ON -DORVANTA_BUILD_TESTS=ON \
    -DORVANTA_BUILD_BENCHMARKS=ON -DORVANTA_BUILD_DESKTOP=ON >/dev/null
  cmake --build build -j"$(nproc)"
fi
