#!/usr/bin/env bash
# Sets everything up and runs Orvanta's main job on the bundled example data, in a throw-away
# root: a first scan of the example Things library and its due queue, a review walk (start,
# mark the first project reviewed, skip one, undo, show the current project), a scan three
# days later that finds a new empty project, a second walk, and the review history, statistics
# and forecast. Every command's JSON result is printed, and a command that fails fails the demo
# once the rest have run. There is no Things on Linux: the example snapshot stands in for the
# scan, Things is taken to show the project under review, and nothing is opened.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --run >/dev/null
world=$(mktemp -d)
trap 'rm -rf "$world"' EXIT
export HOME="$world" ORVANTA_LOCAL_ROOT="$world/local" ORVANTA_SHARED_ROOT="$world/shared"
export DBUS_SESSION_BUS_ADDRESS="disabled:"
# The example data is a Things library, whatever this platform's own source is.
export ORVANTA_SOURCE=things
examples="$PWD/examples"
failed=0
run() { echo "\$ Orvanta $*"; build-run/bin/Orvanta "$@" || failed=$((failed + 1)); }

export ORVANTA_NOW=2024-05-15T09:00:00.000Z ORVANTA_SNAPSHOT_FIXTURE="$examples/snapshot.json"
run category Ly8uI2oP6aS4dF1gH9jKzX financial
run category 3kPw9sNfQ2bVx7cHt6mJdA household
run interval Hc4nT8wLq1Zd6VbX3kRmPs 30 "A slow hobby"
run scan
run due

export ORVANTA_NO_OPEN=1 ORVANTA_VISIBLE_PROJECT_ID=Ly8uI2oP6aS4dF1gH9jKzX
run start
run mark-current
run skip
run undo
run current
unset ORVANTA_VISIBLE_PROJECT_ID

export ORVANTA_NOW=2024-05-18T09:00:00.000Z ORVANTA_SNAPSHOT_FIXTURE="$examples/snapshot-later.json"
run scan

# Later that day a second walk marks two projects reviewed; then the read-only insights: one
# project's timeline, every project's last review, the last 30 days, and the coming week.
export ORVANTA_NOW=2024-05-18T09:30:00.000Z
run start
run mark-current --no-verify
run mark-current --no-verify
run history Ly8uI2oP6aS4dF1gH9jKzX
run history
run stats 30
run forecast 7
if [ "$failed" -gt 0 ]; then
  echo "demo: $failed of the commands above failed" >&2
  exit 1
fi
