#!/usr/bin/env bash
# Sets everything up and runs Orvanta's main job in a throw-away root, printing each result.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
world=$(mktemp -d)
trap 'rm -rf "$world"' EXIT
export ORVANTA_LOCAL_ROOT="$world/local" ORVANTA_SHARED_ROOT="$world/shared" HOME="$world"
run() { echo "\$ Orvanta $*"; build/cli/Orvanta "$@" || true; }
run interval PROJECT-1 14 "Slow-moving project"
run category PROJECT-1 financial
run sync-probe "demo"
run sync-status
