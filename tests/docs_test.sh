#!/usr/bin/env bash
# The manual pages and the shell completion: the pages render without warnings and name every
# command word; the completion files load in clean shells and complete from a stored snapshot;
# `cmake --install` puts all of them where man and the shells look.
# Arguments: the Orvanta executable, the source tree, the build tree.
set -euo pipefail
orvanta=$1 source=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every command word of the command table.
mapfile -t words < <(sed -n 's/^ *Command{"\([a-z-]*\)".*/\1/p' "$source/cli/commands.cpp")
[ "${#words[@]}" -ge 20 ] || fail "found only ${#words[@]} command words"

# --- manual pages ---
for page in Orvanta.1 OrvantaLauncher.1; do
  built="$build/man/$page"
  [ -s "$built" ] || { fail "$page was not built"; continue; }
  if [ -n "$(scdoc <"$source/man/$page.scd" 2>&1 >/dev/null)" ]; then fail "scdoc warns on $page"; fi
  if command -v groff >/dev/null; then
    messages=$(groff -man -Tutf8 -ww "$built" 2>&1 >/dev/null)
    [ -z "$messages" ] || fail "groff warns on $page: $messages"
  fi
  if command -v man >/dev/null; then
    messages=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$built" 2>&1 >/dev/null)
    [ -z "$messages" ] || fail "man warns on $page: $messages"
  fi
done
for word in "${words[@]}" --refresh --no-verify; do
  grep -q -- "\*$word\*" "$source/man/Orvanta.1.scd" || fail "the manual does not describe $word"
done

# --- completion, against a snapshot stored by a real scan of the example library ---
export HOME="$work/home" ORVANTA_LOCAL_ROOT="$work/local" ORVANTA_SHARED_ROOT="$work/shared"
export ORVANTA_SNAPSHOT_FIXTURE="$source/examples/snapshot.json" DBUS_SESSION_BUS_ADDRESS=disabled:
"$orvanta" scan >/dev/null
completions="$source/share/completions"

bash_complete() {
  env -i HOME="$HOME" ORVANTA_LOCAL_ROOT="$ORVANTA_LOCAL_ROOT" PATH="$PATH" \
    bash --norc --noprofile -c 'source "$1"; shift; complete -p Orvanta
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _orvanta; printf "%s\n" "${COMPREPLY[@]}"' \
    bash "$completions/Orvanta.bash" "$@"
}
[ "$(bash_complete Orvanta x | head -1)" = "complete -F _orvanta Orvanta" ] ||
  fail "bash: complete -p does not show the Orvanta completion"
[ "$(bash_complete Orvanta history Ly | tail -n +2)" = "Ly8uI2oP6aS4dF1gH9jKzX" ] ||
  fail "bash: no project id completed"
[ "$(bash_complete Orvanta fore | tail -n +2)" = "forecast" ] || fail "bash: no command word"
[ "$(bash_complete Orvanta category Ly8uI2oP6aS4dF1gH9jKzX h | tail -n +2 | tr '\n' ' ')" = \
  "health household " ] || fail "bash: no category names"
[ "$(bash_complete Orvanta mark-current --n | tail -n +2)" = "--no-verify" ] || fail "bash: no flag"
all=$(bash_complete Orvanta "")
for word in "${words[@]}"; do
  grep -qx -- "$word" <<<"$all" || fail "bash does not complete $word"
done

if command -v zsh >/dev/null; then zsh -n "$completions/_Orvanta" || fail "zsh: syntax"; fi
if command -v fish >/dev/null; then
  fish -n "$completions/Orvanta.fish" || fail "fish: syntax"
  got=$(fish --no-config -c "source $completions/Orvanta.fish; complete -C 'Orvanta exclude Ly'")
  [ "$got" = "$(printf 'Ly8uI2oP6aS4dF1gH9jKzX\tEmergency fund')" ] || fail "fish: got [$got]"
fi

# --- installation ---
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in share/man/man1/Orvanta.1 share/man/man1/OrvantaLauncher.1 \
  share/bash-completion/completions/Orvanta share/zsh/site-functions/_Orvanta \
  share/fish/vendor_completions.d/Orvanta.fish; do
  [ -s "$work/prefix/$file" ] || fail "not installed: $file"
done

if [ "$failures" -eq 0 ]; then echo "docs: all checks passed"; fi
[ "$failures" -eq 0 ]
