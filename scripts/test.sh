#!/usr/bin/env bash
# Sets everything up and runs the tests, then prints how long each phase took (wall clock and
# CPU), so that a slowdown shows when it happens.
#   scripts/test.sh          everything, as CI runs it: the normal build and every one of its
#                            tests (the desktop and the reliability suite included), the address
#                            and undefined-behaviour sanitizer build and its tests, every fuzz
#                            target for 20 s, and the formatting check
#   scripts/test.sh --quick  the inner loop: builds build/ incrementally and runs the unit tests
#                            and the command-line end-to-end tests only (no session bus, desktop,
#                            reliability suite, sanitizers or fuzzing)
# The phases overlap: the sanitizer build (which also builds the fuzz targets) compiles at a
# lower priority from the start, beside the normal build and its tests; then the package is
# made and checked, and the fuzz targets run, beside the sanitizer build's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-full}"
case "$mode" in
  full | --quick) ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac
# Ninja for new build folders (a folder configured before keeps its generator).
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
jobs="$(nproc)"
# Most tests wait on processes, buses and X servers rather than compute: twice as many at once
# as there are cores. Tests that share one thing hold a RESOURCE_LOCK (see tests/CMakeLists.txt).
test_jobs=$((2 * jobs))

timings="$(mktemp -d)"
started_at=$(date +%s%N)
names=()

# phase NAME FUNCTION: runs FUNCTION in a subshell of its own (set -e holds inside it) and
# records when it started, its wall-clock time, the CPU time of everything it waited for, and
# its status. phase_start and phase_wait run phases side by side: the table's "from" column
# shows which overlapped.
phase_start() {
  local name="$1" function="$2"
  names+=("$name")
  date +%s%N >"$timings/$name.start"
  # In a process group of its own (job control on while it starts), so that a run that stops
  # early ends the phases still running, builds and all, instead of leaving them behind.
  set -m
  (
    trap 'status=$?; date +%s%N >"$timings/$name.end"; times >"$timings/$name.cpu";
      echo "$status" >"$timings/$name.status"' EXIT
    set -euo pipefail
    "$function"
  ) </dev/null &
  echo $! >"$timings/$name.pid"
  set +m
}
phase_wait() {
  wait "$(cat "$timings/$1.pid")"
}
phase() {
  phase_start "$1" "$2"
  phase_wait "$1"
}

seconds() { # 1m2.500s -> 62.5
  local minutes="${1%%m*}" rest="${1#*m}"
  awk -v m="$minutes" -v s="${rest%s}" 'BEGIN { printf "%.1f", m * 60 + s }'
}
table() {
  local status=$? total_cpu=0 name start wall cpu user sys
  echo
  printf '%-22s %9s %9s %9s  %s\n' phase "from (s)" "wall (s)" "CPU (s)" result
  for name in "${names[@]}"; do
    start=$(awk -v a="$started_at" -v b="$(cat "$timings/$name.start")" \
      'BEGIN { printf "%.1f", (b - a) / 1e9 }')
    if [ ! -f "$timings/$name.end" ]; then
      kill -TERM -- "-$(cat "$timings/$name.pid")" 2>/dev/null || true
      printf '%-22s %9s %9s %9s  %s\n' "$name" "$start" - - "stopped, unfinished"
      continue
    fi
    wall=$(awk -v a="$(cat "$timings/$name.start")" -v b="$(cat "$timings/$name.end")" \
      'BEGIN { printf "%.1f", (b - a) / 1e9 }')
    read -r user sys < <(sed -n 2p "$timings/$name.cpu")
    cpu=$(awk -v u="$(seconds "$user")" -v s="$(seconds "$sys")" 'BEGIN { printf "%.1f", u + s }')
    total_cpu=$(awk -v t="$total_cpu" -v c="$cpu" 'BEGIN { printf "%.1f", t + c }')
    printf '%-22s %9s %9s %9s  %s\n' "$name" "$start" "$wall" "$cpu" \
      "$([ "$(cat "$timings/$name.status")" = 0 ] && echo ok || echo FAILED)"
  done
  printf '%-22s %9s %9s %9s  %s\n' total 0.0 \
    "$(awk -v a="$started_at" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')" \
    "$total_cpu" "$([ "$status" = 0 ] && echo ok || echo FAILED)"
  rm -rf "$timings"
}
trap table EXIT

setup() { bash scripts/setup.sh; }

# The normal build is configured as the Debian package is (Debian's hardening flags, /usr), so
# that the package phase packages the very programs the tests ran instead of compiling them all
# again; with line tables only (-g1), which a failure's backtrace needs and which compiles in
# two thirds of the time of full debug information.
configure_normal() {
  bash scripts/package.sh --configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DORVANTA_WERROR=ON \
    -DORVANTA_BUILD_TESTS=ON -DORVANTA_BUILD_BENCHMARKS=ON -DORVANTA_BUILD_DESKTOP=ON
}

quick_build() {
  configure_normal
  cmake --build build -j"$jobs"
}

# Everything, the benchmarks too (they are never run here, only kept compiling).
normal_build() {
  quick_build
  cmake --build build -j"$jobs" --target orvanta_benchmarks
}

quick_tests() {
  ctest --test-dir build --output-on-failure -j"$test_jobs" -LE '^(bus|desktop|reliability)$'
}

normal_tests() {
  ctest --test-dir build --output-on-failure -j"$test_jobs"
}

# The sanitizer build: clang's address and undefined-behaviour sanitizers, with their usual -O1
# and line tables only (a finding still names the file and line). It is also the fuzzing
# build: the code is instrumented for libFuzzer too and the fuzz targets are built beside the
# tests, so that the core is compiled once for both. It compiles at a lower priority, beside
# the normal build and its tests.
sanitize_build() {
  cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DORVANTA_SANITIZE=ON \
    -DORVANTA_FUZZ=ON -DORVANTA_WERROR=ON -DORVANTA_BUILD_BENCHMARKS=OFF >/dev/null
  nice -n 10 cmake --build build-sanitize -j"$jobs"
}

sanitize_tests() {
  ctest --test-dir build-sanitize --output-on-failure -j"$test_jobs"
}

fuzz_run() {
  ORVANTA_FUZZ_JOBS="$jobs" bash scripts/fuzz.sh --build-dir build-sanitize 20
}

# The Debian package, made from the normal build and checked by Debian's tools; in CI also
# installed, used and purged. After the normal build's tests, since packaging installs the build
# tree, which rewrites files that some of those tests install; and after the sanitizer build,
# which is the longest way to the end and so gets the processors first.
package_test() { bash tests/package_test.sh build; }

format_check() { bash scripts/format.sh --check; }

if [ "$mode" = --quick ]; then
  phase setup setup
  phase "build (incremental)" quick_build
  phase "unit + command tests" quick_tests
  exit 0
fi

phase setup setup
status=0
phase_start "build" normal_build
phase_start "sanitize+fuzz build" sanitize_build
phase_wait "build" || status=1
[ "$status" = 0 ]
phase_start "tests" normal_tests
phase_wait "tests" || status=1
# The lower priority kept the sanitizer build out of the tests' way; from here on it is the way
# to the end, and on a machine busy with other work it would otherwise wait behind all of it.
# (Raising a priority again needs root: elsewhere it stays as it is.)
renice -n 0 -g "$(cat "$timings/sanitize+fuzz build.pid")" >/dev/null 2>&1 || true
phase_wait "sanitize+fuzz build" || status=1
[ "$status" = 0 ]
phase_start "package" package_test
phase_start "sanitize tests" sanitize_tests
phase_start "fuzz (20 s each)" fuzz_run
phase_wait "sanitize tests" || status=1
phase_wait "fuzz (20 s each)" || status=1
phase_wait "package" || status=1
[ "$status" = 0 ]
phase "format" format_check
