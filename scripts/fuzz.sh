#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ into $build/ and runs each for SECONDS
# (default 20) on its committed seed corpus in fuzz/corpus/<target>/.
#   scripts/fuzz.sh [--build-only] [--build-dir DIR] [SECONDS] [TARGET...]
# --build-dir DIR uses a build folder already configured with -DORVANTA_FUZZ=ON and clang++
# instead (scripts/test.sh's sanitizer build, which builds the fuzz targets beside its tests).
# New inputs go to DIR/corpus/<target>/; a crash, leak or sanitizer finding is saved as
# DIR/findings/<target>-crash-* and fails the run. ORVANTA_FUZZ_JOBS=2 runs two targets at a
# time (at the lowest priority: the machine is shared).
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
build=build-fuzz
configure=true
seconds=20
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build-only) build_only=true ;;
    --build-dir)
      build="$2"
      configure=false
      shift
      ;;
    *) break ;;
  esac
  shift
done
if [ "$#" -gt 0 ] && ! $build_only; then
  seconds="$1"
  shift
fi
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(fuzz_event_file fuzz_snapshot fuzz_session_record fuzz_show_url fuzz_query_item
    fuzz_event_cache fuzz_task_export)
fi
jobs="${ORVANTA_FUZZ_JOBS:-1}"

if $configure; then
  cmake -S . -B "$build" -DORVANTA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
if $build_only; then
  exit 0
fi

mkdir -p "$build/findings"
run_one() {
  local target="$1"
  mkdir -p "$build/corpus/$target"
  # -rss_limit_mb and -timeout turn runaway memory or a hang into a finding.
  if nice -n 19 "$build/fuzz/$target" "$build/corpus/$target" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" >"$build/$target.log" 2>&1; then
    echo "fuzz: $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build/$target.log" | grep -o '[0-9]*$') runs in ${seconds}s, nothing found"
  else
    echo "fuzz: $target FOUND A FAULT ($build/$target.log):"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$build/$target.log" | head -20
    return 1
  fi
}

status=0
pids=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit "$status"
