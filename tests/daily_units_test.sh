#!/usr/bin/env bash
# Installs the build into throw-away prefixes and checks the systemd user units that run the
# daily check: where they land, that they start the installed executable, that systemd accepts
# them, and that the service leaves the check its wait for the reminder's click. Exits 77
# (skipped) after the install checks when systemd-analyze is missing.
# Usage: daily_units_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake_command=$1
build_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-units-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

expect_units() {  # UNIT_DIR EXPECTED_BINARY
  local service="$1/orvanta-daily-check.service" timer="$1/orvanta-daily-check.timer"
  [ -f "$service" ] || fail "missing $service"
  [ -f "$timer" ] || fail "missing $timer"
  local exec_lines
  exec_lines=$(grep '^ExecStart=' "$service")
  [ "$exec_lines" = "ExecStart=\"$2\" daily-check" ] || fail "unexpected ExecStart in $service: $exec_lines"
  grep -qx 'WantedBy=timers.target' "$timer" || fail "timer is not enabled into timers.target"
}

# A prefix given at install time, not the configured one, names the executable; a space and
# systemd's specifier sign in it stay literal.
prefix="$work/my 100% prefix"
"$cmake_command" --install "$build_dir" --prefix "$prefix" >/dev/null
expect_units "$prefix/share/systemd/user" "${prefix//%/%%}/bin/Orvanta"
[ -x "$prefix/bin/Orvanta" ] || fail "Orvanta was not installed into $prefix/bin"

# A staging root (DESTDIR) is not part of the path the units start.
DESTDIR="$work/stage" "$cmake_command" --install "$build_dir" --prefix /opt/orvanta >/dev/null
expect_units "$work/stage/opt/orvanta/share/systemd/user" "/opt/orvanta/bin/Orvanta"

if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze not found: unit verification skipped"
  exit 77
fi
# Verified as user units, the way `systemctl --user` loads them, in a throw-away home and
# runtime folder. systemd-analyze reports some faults (a bad calendar expression, an unknown key)
# only as warnings, so any output fails the test.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
output=$(cd "$prefix/share/systemd/user" && HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  systemd-analyze --user verify --man=no orvanta-daily-check.timer orvanta-daily-check.service 2>&1) \
  || fail "systemd-analyze verify failed: $output"
[ -z "$output" ] || fail "systemd-analyze verify warned: $output"
# The check may wait ten minutes for the reminder's click after its scan: the service's start
# limit must leave that time (a oneshot service has none unless it sets one).
limit=$(sed -n 's/^TimeoutStartSec=//p' "$prefix/share/systemd/user/orvanta-daily-check.service")
if [ -n "$limit" ] && [ "$limit" != infinity ]; then
  micros=$(systemd-analyze timespan "$limit" | sed -n 's/^ *μs: //p')
  [ -n "$micros" ] && [ "$micros" -ge 660000000 ] \
    || fail "TimeoutStartSec=$limit ends the check before its ten-minute wait for the click"
fi
echo "units verified"
