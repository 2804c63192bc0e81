#!/usr/bin/env bash
# Configures and builds Orvanta into build/ (after making sure the packages are there).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DORVANTA_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
