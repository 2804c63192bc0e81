# bash completion for Orvanta: command words, the two flags, category names, and the project
# ids of the stored snapshot. The snapshot is read as the file Orvanta writes it (pretty-printed,
# keys sorted, two-space indentation), so no JSON tool and no run of Things is needed.

# Prints "id<TAB>name" for each project of the stored snapshot.
_orvanta_projects() {
  local root="${ORVANTA_LOCAL_ROOT:-$HOME/Library/Application Support/Orvanta}"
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
  local command="${COMP_WORDS[1]}"
  case "$cur" in
    -*)
      case "$command" in
        start | review) mapfile -t COMPREPLY < <(compgen -W "--refresh" -- "$cur") ;;
        mark-current) mapfile -t COMPREPLY < <(compgen -W "--no-verify" -- "$cur") ;;
      esac
      return 0
      ;;
  esac
  case "$command:$COMP_CWORD" in
    history:2 | interval:2 | category:2 | exclude:2 | include:2 | request-review:2 | \
      withdraw-request:2)
      local ids
      ids="$(_orvanta_projects | cut -f1)"
      mapfile -t COMPREPLY < <(compgen -W "$ids" -- "$cur")
      ;;
    category:3)
      mapfile -t COMPREPLY < <(compgen -W "financial job_search health household" -- "$cur")
      ;;
  esac
  return 0
}

complete -F _orvanta Orvanta
