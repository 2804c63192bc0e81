#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Orvanta needs; with --run,
# only what building and running the command-line tool needs (the quick start's demo).
# Idempotent: when everything is present it only checks and returns in seconds.
set -euo pipefail

run_packages=(
  # build
  build-essential cmake pkg-config
  # libraries
  nlohmann-json3-dev rapidjson-dev libsystemd-dev uuid-dev libicu-dev libglib2.0-dev
  libxxhash-dev
  # the review in a terminal (wide-character ncurses, linked from its static archives)
  libncurses-dev
)

packages=(
  "${run_packages[@]}"
  clang-format
  # the test script's builds
  ninja-build
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  # runtime: the script runner, the URL opener, the session bus and its tools
  nodejs libglib2.0-bin xdg-utils dbus dbus-bin dbus-daemon python3 python3-dbus python3-dbusmock systemd
  # a notification daemon that the session bus starts on first use, as most desktops have one:
  # its service file is on the machine, so that the tests show their buses never start it
  dunst
  # the Wayland shortcut's desktop portal (its real frontend, with a test backend in the tests)
  xdg-desktop-portal
  # the review panel and the launcher: Qt 6 Widgets and D-Bus, Xlib for the key grab
  qt6-base-dev qt6-base-dev-tools libqt6test6 qt6-qpa-plugins libqt6svg6 libx11-dev
  # desktop tests: a headless X server, the accessibility bus and its reader, a tray, key
  # presses, screenshots
  xvfb x11-utils at-spi2-core python3-pyatspi trayer xdotool imagemagick
  # the local record cache
  libxxhash-dev
  # reliability: real sync, fault injection, fuzzing
  syncthing strace clang libclang-rt-14-dev
  # the Taskwarrior project source, tested against the real task
  taskwarrior
  # the terminal review's tests: a pseudo-terminal and a terminal emulator to read it
  python3-pexpect python3-pyte
  # the review keys' benchmark times Taskwarrior's own review beside Orvanta's
  tasksh
  # manual page and shell completion
  scdoc bash-completion zsh fish
  # the Debian package: its dependency list (dpkg-shlibdeps) and Debian's checks of it
  dpkg-dev lintian appstream desktop-file-utils
)

if [ "${1:-}" = "--run" ]; then
  packages=("${run_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from another packaging of the same runtime; any node on PATH will do.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs/}")
fi
to_install=()
for p in "${missing[@]}"; do [ -n "$p" ] && to_install+=("$p"); done

if [ "${#to_install[@]}" -gt 0 ]; then
  echo "setup: installing ${to_install[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${to_install[@]}" >/dev/null
fi
