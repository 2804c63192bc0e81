#!/usr/bin/env bash
# The manual pages and the shell completion: the pages render without warnings and name every
# command word, whose synopsis, like the help and the completion's words, is the command table; the completion files load in clean shells and complete from a stored snapshot;
# `cmake --install` puts all of them where man and the shells look.
# Arguments: the Orvanta executable, the source tree, the build tree.
set -euo pipefail
orvanta=$1 source=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every command word of the command table, as the build wrote it out; the table's own words are
# checked against the source beside the rows.
table="$build/cli/commands.tsv"
mapfile -t words < <(cut -f1 "$table")
[ "${#words[@]}" -ge 20 ] || fail "found only ${#words[@]} command words"
for word in "${words[@]}"; do
  grep -q "Command{\"$word\"" "$source/cli/commands.cpp" || fail "$word is not a row of commands.cpp"
done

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
# The synopsis is the table: one line per row, with its arguments, in the table's order; the
# help likewise.
synopsis=$(MANWIDTH=200 MANPAGER=cat man -l "$build/man/Orvanta.1" 2>/dev/null |
  sed -n '/^SYNOPSIS/,/^DESCRIPTION/s/^ *Orvanta \([a-z].*\)/\1/p')
expected=$(awk -F'\t' '{ print ($2 == "" ? $1 : $1 " " $2) }' "$table")
[ "$synopsis" = "$expected" ] || fail "the manual's synopsis is not the command table: [$synopsis]"
help=$("$orvanta" --help)
while IFS= read -r row; do
  word=${row%%$'\t'*} rest=${row#*$'\t'}
  arguments=${rest%%$'\t'*} summary=${rest#*$'\t'}
  form="$word${arguments:+ $arguments}"
  grep -qxF -- "  $(printf '%-30s' "$form")$summary" <<<"$help" ||
    grep -qxF -- "  $form" <<<"$help" || fail "the help does not list [$form]"
  grep -qF -- "$summary" <<<"$help" || fail "the help does not summarise $word"
done <"$table"

# --- completion, against a snapshot stored by a real scan of the example library ---
export HOME="$work/home" ORVANTA_LOCAL_ROOT="$work/local" ORVANTA_SHARED_ROOT="$work/shared"
export ORVANTA_SNAPSHOT_FIXTURE="$source/examples/snapshot.json" DBUS_SESSION_BUS_ADDRESS=disabled:
"$orvanta" scan >/dev/null
completions="$build/share/completions"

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

if command -v zsh >/dev/null; then
  zsh -n "$completions/_Orvanta" || fail "zsh: syntax"
  # The command words with their summaries, as _describe receives them.
  got=$(zsh -f -c "words() { local -a commands
      source <(sed -n '/^  commands=(/,/^  )/p' $completions/_Orvanta)
      print -rl -- \${commands%%:*}; }; words")
  [ "$got" = "$(printf '%s\n' "${words[@]}")" ] || fail "zsh: command words [$got]"
fi
if command -v fish >/dev/null; then
  fish -n "$completions/Orvanta.fish" || fail "fish: syntax"
  got=$(fish --no-config -c "source $completions/Orvanta.fish; complete -C 'Orvanta exclude Ly'")
  [ "$got" = "$(printf 'Ly8uI2oP6aS4dF1gH9jKzX\tEmergency fund')" ] || fail "fish: got [$got]"
  got=$(fish --no-config -c "source $completions/Orvanta.fish; complete -C 'Orvanta '" | cut -f1 | sort)
  [ "$got" = "$(printf '%s\n' "${words[@]}" | sort)" ] || fail "fish: command words [$got]"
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
