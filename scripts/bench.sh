#!/usr/bin/env bash
# Builds Orvanta and its benchmark, then prints one table of every performance figure, measured
# in one run on generated logs of 10,000 to 200,000 events (about ten minutes; choose other
# sizes with ORVANTA_BENCH_SIZES=10000,50000).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DORVANTA_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target orvanta_perf_bench
build/bench/orvanta_perf_bench "$@"
# Taskwarrior as the source: a scan of 1,000 projects of 20 tasks against `task export` alone.
cmake --build build -j"$(nproc)" --target orvanta_taskwarrior_bench
build/bench/orvanta_taskwarrior_bench
# Keys of the terminal review against tasksh review, on 200 tasks in 35 projects (python3-pexpect,
# python3-pyte and tasksh from Debian; without tasksh only Orvanta's figures).
cmake --build build -j"$(nproc)" --target Orvanta
/usr/bin/python3 bench/review_keys_bench.py build/bin/Orvanta
