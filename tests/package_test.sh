#!/usr/bin/env bash
# The Debian package, checked as Debian's tools check it: scripts/package.sh builds it, lintian
# finds no error, the AppStream metadata and both desktop entries validate, the control fields
# are there, and every file lies where Debian's tools read it.
# With CI=true or ORVANTA_TEST_INSTALL=1 (as root, on a machine that may be changed) it also
# installs the package with apt, runs the installed programs against a small real Taskwarrior
# list, completes in bash, zsh and fish from their default places, purges the package and checks
# that every one of its files is gone.
#   tests/package_test.sh [BUILD_DIR]  packages BUILD_DIR, configured with
#                                      scripts/package.sh --configure (scripts/test.sh's build)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
installed=false
cleanup() {
  if [ "$installed" = true ]; then apt-get purge -y -qq orvanta >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! bash scripts/package.sh ${1:+--from "$1"} >"$work/package.log"; then
  cat "$work/package.log"
  echo "FAIL: scripts/package.sh"
  exit 1
fi
package=$(tail -n 1 "$work/package.log")
version=$(sed -n 's/^project(Orvanta VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[ "$(basename "$package")" = "orvanta_${version}_${arch}.deb" ] || fail "package named $package"
[ -f "$package" ] || { echo "FAIL: no package at $package"; exit 1; }

# --- lintian: no error; what else it says is shown ---
if ! lintian --fail-on error --display-level '>=warning' "$package" >"$work/lintian" 2>&1; then
  fail "lintian reports an error"
fi
grep -v "^running with root privileges" "$work/lintian" || true

# --- control fields ---
field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = orvanta ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project is $version"
for needed in 'libc6 (>= ' 'libqt6widgets6' 'libqt6svg6'; do
  [[ "$(field Depends)" == *"$needed"* ]] || fail "Depends lacks $needed: $(field Depends)"
done
[ "$(field Recommends)" = taskwarrior ] || fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = syncthing ] || fail "Suggests: $(field Suggests)"
for name in Maintainer Section Description; do
  [ -n "$(field "$name")" ] || fail "no $name"
done
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"

# --- the files and their places ---
root="$work/root"
dpkg-deb -x "$package" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=(
  usr/bin/Orvanta usr/bin/OrvantaLauncher
  "usr/lib/$multiarch/orvanta/liborvanta_panel.so"
  usr/share/man/man1/Orvanta.1.gz usr/share/man/man1/OrvantaLauncher.1.gz
  usr/share/bash-completion/completions/Orvanta
  usr/share/zsh/vendor-completions/_Orvanta
  usr/share/fish/vendor_completions.d/Orvanta.fish
  usr/share/applications/com.pelmark.Orvanta.desktop
  usr/share/applications/com.pelmark.OrvantaLauncher.desktop
  usr/share/dbus-1/services/com.pelmark.Orvanta.service
  usr/share/systemd/user/orvanta-daily-check.service
  usr/share/systemd/user/orvanta-daily-check.timer
  usr/share/icons/hicolor/scalable/apps/com.pelmark.Orvanta.svg
  usr/share/metainfo/com.pelmark.Orvanta.metainfo.xml
  usr/share/doc/orvanta/copyright usr/share/doc/orvanta/changelog.gz
)
for file in "${expected[@]}"; do
  [ -s "$root/$file" ] || fail "not in the package: /$file"
done
# Anything else only in a folder of the package's own or one that Debian's tools read.
places="usr/bin|usr/lib/$multiarch/orvanta|usr/share/(orvanta|doc/orvanta|man/man[1-8]|"
places+="bash-completion/completions|zsh/vendor-completions|fish/vendor_completions.d|"
places+="applications|dbus-1/services|systemd/user|icons/hicolor/[^/]+/apps|metainfo)"
mapfile -t files < <(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
for file in "${files[@]}"; do
  [[ "$file" =~ ^($places)/[^/]+$ ]] || fail "in an unexpected place: /$file"
done
for file in usr/share/man/man1/Orvanta.1.gz usr/share/doc/orvanta/changelog.gz; do
  gzip -t "$root/$file" 2>/dev/null || fail "not compressed: /$file"
done
# The entries, the D-Bus service and the units name the installed programs, not a staging path.
for file in applications/com.pelmark.Orvanta.desktop \
  applications/com.pelmark.OrvantaLauncher.desktop dbus-1/services/com.pelmark.Orvanta.service \
  systemd/user/orvanta-daily-check.service; do
  grep -Eq '^(Exec|ExecStart)="?/usr/bin/Orvanta(Launcher)?"? ?' "$root/usr/share/$file" ||
    fail "$file does not start /usr/bin: $(grep -E '^Exec' "$root/usr/share/$file")"
done

# --- AppStream and the desktop entries ---
metainfo="$root/usr/share/metainfo/com.pelmark.Orvanta.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream")"
# The metadata together with the desktop entry it launches, as a software centre reads them.
appstreamcli validate-tree --no-net "$root" >"$work/appstream" 2>&1 ||
  fail "appstreamcli validate-tree: $(cat "$work/appstream")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not $version"
# Free software under the MIT licence, which Debian's copyright format calls Expat.
grep -q "<project_license>MIT</project_license>" "$metainfo" || fail "the metadata's licence is not MIT"
copyright="$root/usr/share/doc/orvanta/copyright"
[ "$(grep -c '^License: Expat$' "$copyright")" -eq 2 ] || fail "the copyright file is not Expat (MIT)"
for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
done

# --- install, use and purge ---
if [ "${CI:-}" != true ] && [ "${ORVANTA_TEST_INSTALL:-}" != 1 ]; then
  echo "package: SKIPPED installing with apt, running and purging (set ORVANTA_TEST_INSTALL=1" \
    "as root on a machine that may be changed; CI=true does it too)"
elif dpkg-query -W -f='${Status}' orvanta 2>/dev/null | grep -q "ok installed"; then
  fail "orvanta is installed already: purge it first, this test installs and purges its own"
else
  export DEBIAN_FRONTEND=noninteractive
  installed=true
  apt-get install -y -qq "$package" >"$work/apt" 2>&1 || fail "apt-get install: $(cat "$work/apt")"
  for file in "${expected[@]}"; do [ -e "/$file" ] || fail "not installed: /$file"; done

  # A fresh user with a small Taskwarrior list: both projects are due on the first scan.
  (
    export HOME="$work/home" TASKRC="$work/home/.taskrc" TASKDATA="$work/home/.task"
    export ORVANTA_SOURCE=taskwarrior DBUS_SESSION_BUS_ADDRESS=disabled:
    unset ORVANTA_LOCAL_ROOT ORVANTA_SHARED_ROOT XDG_DATA_HOME DISPLAY WAYLAND_DISPLAY
    mkdir -p "$HOME" "$TASKDATA" && : >"$TASKRC"
    task rc.confirmation=off rc.verbose=nothing add project:Garden Buy seeds >/dev/null
    task rc.confirmation=off rc.verbose=nothing add project:Taxes File the return >/dev/null
    cd "$HOME"
    if ! /usr/bin/Orvanta due >"$work/due.json"; then
      echo "FAIL: Orvanta due: $(cat "$work/due.json")"
      exit 1
    fi
    python3 - "$work/due.json" <<'EOF' || exit 1
import json, sys
due = json.load(open(sys.argv[1]))
names = sorted(project["name"] for project in due["due_projects"])
if due["due_project_count"] != 2 or names != ["Garden", "Taxes"]:
    sys.exit(f"FAIL: Orvanta due: {due}")
EOF
    /usr/bin/OrvantaLauncher --check >"$work/check" ||
      { echo "FAIL: OrvantaLauncher --check: $(cat "$work/check")"; exit 1; }
    grep -qx "review_app: /usr/bin/Orvanta ok" "$work/check" ||
      { echo "FAIL: OrvantaLauncher --check: $(cat "$work/check")"; exit 1; }
  ) || fail "the installed programs"

  # Each shell finds the completion by itself: zsh on its default $fpath, bash-completion
  # loading it on demand, fish from its vendor folder.
  got=$(HOME="$work/home" zsh -fc 'autoload -Uz compinit && compinit -u -d "$HOME/.zcompdump" &&
    print -r -- $_comps[Orvanta] ${^fpath}/_Orvanta(N)')
  [ "$got" = "_Orvanta /usr/share/zsh/vendor-completions/_Orvanta" ] || fail "zsh: got [$got]"
  got=$(HOME="$work/home" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion Orvanta && complete -p Orvanta')
  [ "$got" = "complete -F _orvanta Orvanta" ] || fail "bash: got [$got]"
  got=$(HOME="$work/home" XDG_CONFIG_HOME= fish -c 'complete -C "Orvanta forec"' | cut -f1)
  [ "$got" = forecast ] || fail "fish: got [$got]"

  apt-get purge -y -qq orvanta >"$work/apt" 2>&1 || fail "apt-get purge: $(cat "$work/apt")"
  installed=false
  dpkg-query -W -f='${Status}' orvanta 2>/dev/null | grep -q "ok installed" &&
    fail "still installed after the purge"
  for file in "${files[@]}"; do [ ! -e "/$file" ] || fail "left after the purge: /$file"; done
  for folder in "usr/lib/$multiarch/orvanta" usr/share/orvanta usr/share/doc/orvanta; do
    [ ! -e "/$folder" ] || fail "left after the purge: /$folder"
  done
fi

if [ "$failures" -eq 0 ]; then echo "package: all checks passed ($(basename "$package"))"; fi
[ "$failures" -eq 0 ]
