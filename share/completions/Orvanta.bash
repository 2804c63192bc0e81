# bash completion for Orvanta: command words, the two flags, category names, and the project
# ids of the stored snapshot. The snapshot is read as the file Orvanta writes it (pretty-printed,
# keys sorted, two-space indentation), so no JSON tool and no run of the project source is needed.

# The local root as Orvanta finds it: ORVANTA_LOCAL_ROOT, else the earlier folder under
# ~/Library where it exists, else orvanta under the XDG data home.
_orvanta_local_root() {
  if [ -n "${ORVANTA_LOCAL_ROOT:-}" ]; then
    printf '%s\n' "$ORVANTA_LOCAL_ROOT"
  elif [ -d "$HOME/Library/Application Support/Orvanta" ]; then
    printf '%s\n' "$HOME/Library/Application Support/Orvanta"
  else
    local data="${XDG_DATA_HOME:-}"
    case "$data" in /*) ;; *) data="$HOME/.local/share" ;; esac
    printf '%s\n' "$data/orvanta"
  fi
}

# Prints "id<TAB>name" for each project of the stored snapshot.
_orvanta_projects() {
  local root
  root="$(_orvanta_local_root)"
  [ -r "$root/snapshot.json" ] || return 0
  awk '
    function value(line) {
      sub(/^ *"[a-z_]+": "/, "", line); sub(/",?$/, "", line)
      gsub(/\\"/, "\"", line); gsub(/\\\\/, "\\", line)
      return line
    }
    /^  "projects": \[/ { inside = 1; next }
    inside && /^  \]/ { inside = 0 }
    inside && /^    \{/ { id = ""; name = "Untitled Project" }
    inside && /^      "id": "/ { id = value($0) }
    inside && /^      "name": "/ { name = value($0) }
    inside && /^    \}/ && id != "" { print id "\t" name }
  ' "$root/snapshot.json" 2>/dev/null
}

# The argument under the cursor as the shell will pass it, whatever COMP_WORDBREAKS split: the
# text since the last unquoted blank of the line, with its quotes and backslashes taken away.
# Sets _orvanta_raw (as typed), _orvanta_word (as passed) and _orvanta_index (its position, 0
# being the command).
_orvanta_current_argument() {
  local line="${COMP_LINE:0:COMP_POINT}" quote="" c i
  _orvanta_raw="" _orvanta_word="" _orvanta_index=0
  # Called without a command line (by hand or from another completer): the word as bash split it.
  if [ -z "${COMP_LINE+set}" ]; then
    _orvanta_raw="${COMP_WORDS[COMP_CWORD]}" _orvanta_word="${COMP_WORDS[COMP_CWORD]}"
    _orvanta_index=$COMP_CWORD
    return
  fi
  for ((i = 0; i < ${#line}; i++)); do
    c="${line:i:1}"
    if [ -z "$quote" ] && [[ "$c" == [[:blank:]] ]]; then
      [ -n "$_orvanta_raw" ] && _orvanta_index=$((_orvanta_index + 1))
      _orvanta_raw="" _orvanta_word=""
      continue
    fi
    _orvanta_raw+="$c"
    if [ "$quote" = "'" ]; then
      if [ "$c" = "'" ]; then quote=""; else _orvanta_word+="$c"; fi
    elif [ "$c" = "\\" ] && [ "$quote" != "'" ] && ((i + 1 < ${#line})); then
      i=$((i + 1))
      _orvanta_raw+="${line:i:1}"
      _orvanta_word+="${line:i:1}"
    elif [ "$quote" = '"' ]; then
      if [ "$c" = '"' ]; then quote=""; else _orvanta_word+="$c"; fi
    elif [ "$c" = "'" ] || [ "$c" = '"' ]; then
      quote="$c"
    else
      _orvanta_word+="$c"
    fi
  done
}

# Project ids that start with the argument under the cursor (_orvanta_current_argument), whole, for bash to quote as it
# quotes file names (spaces, quotes, "#" and the like escaped, or closed inside the quote the
# user opened). Where bash split the argument at one of COMP_WORDBREAKS (":" or "="), the part
# before the split is already on the line and is left out.
_orvanta_complete_projects() {
  local id name cur="${COMP_WORDS[COMP_CWORD]}" skip=0
  if [ "${#_orvanta_raw}" -gt "${#cur}" ] && [ -n "$cur" ] && [[ "$_orvanta_raw" == *"$cur" ]]; then
    skip=$((${#_orvanta_word} - ${#cur}))
    [ "$skip" -ge 0 ] || skip=0
  fi
  while IFS=$'\t' read -r id name; do
    [[ "$id" == "$_orvanta_word"* ]] && COMPREPLY+=("${id:skip}")
  done < <(_orvanta_projects)
  compopt -o filenames 2>/dev/null
  return 0
}

_orvanta() {
  local cur="${COMP_WORDS[COMP_CWORD]}"
  local words="scan due start review current open-current mark-current skip stop undo interval category
    exclude include request-review withdraw-request daily-check export sync-probe sync-status
    history stats forecast"
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return 0
  fi
  local command="${COMP_WORDS[1]}" _orvanta_raw _orvanta_word _orvanta_index
  _orvanta_current_argument
  case "$cur" in
    -*)
      case "$command" in
        start | review) mapfile -t COMPREPLY < <(compgen -W "--refresh" -- "$cur") ;;
        mark-current) mapfile -t COMPREPLY < <(compgen -W "--no-verify" -- "$cur") ;;
      esac
      return 0
      ;;
  esac
  case "$command:$_orvanta_index" in
    history:2 | interval:2 | category:2 | exclude:2 | include:2 | request-review:2 | \
      withdraw-request:2)
      _orvanta_complete_projects
      ;;
    category:3)
      mapfile -t COMPREPLY < <(compgen -W "financial job_search health household" -- "$cur")
      ;;
  esac
  return 0
}

complete -F _orvanta Orvanta
