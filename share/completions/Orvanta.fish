# fish completion for Orvanta: command words, the two flags, category names, and the project
# ids of the stored snapshot with their names. The snapshot is read as the file Orvanta writes
# it (pretty-printed, keys sorted, two-space indentation), without running the project source.

# The local root as Orvanta finds it: ORVANTA_LOCAL_ROOT, else the earlier folder under
# ~/Library where it exists, else orvanta under the XDG data home.
function __orvanta_local_root
    if test -n "$ORVANTA_LOCAL_ROOT"
        printf "%s\n" $ORVANTA_LOCAL_ROOT
    else if test -d "$HOME/Library/Application Support/Orvanta"
        echo "$HOME/Library/Application Support/Orvanta"
    else if string match -q -- '/*' "$XDG_DATA_HOME"
        echo "$XDG_DATA_HOME/orvanta"
    else
        echo "$HOME/.local/share/orvanta"
    end
end

function __orvanta_projects
    set -l root (__orvanta_local_root)
    test -r "$root/snapshot.json"; or return 0
    awk '
      function value(line) {
        sub(/^ *"[a-z_]+": "/, "", line); sub(/",?$/, "", line)
        gsub(/\\\\"/, "\"", line); gsub(/\\\\\\\\/, "\\\\", line)
        return line
      }
      /^  "projects": \[/ { inside = 1; next }
      inside && /^  \]/ { inside = 0 }
      inside && /^    \{/ { id = ""; name = "Untitled Project" }
      inside && /^      "id": "/ { id = value($0) }
      inside && /^      "name": "/ { name = value($0) }
      inside && /^    \}/ && id != "" { print id "\t" name }
    ' "$root/snapshot.json" 2>/dev/null
end

# True when the command line holds exactly the command word and `count` more arguments.
function __orvanta_at -a word count
    set -l tokens (commandline -opc)
    test (count $tokens) -eq (math $count + 2); and test "$tokens[2]" = "$word"
end

complete -c Orvanta -f
complete -c Orvanta -n __fish_use_subcommand -a scan -d 'Read the projects, print the due queue'
complete -c Orvanta -n __fish_use_subcommand -a due -d 'Scan, then print the due queue'
complete -c Orvanta -n __fish_use_subcommand -a start -d 'Start or resume a review walk'
complete -c Orvanta -n __fish_use_subcommand -a review -d 'Walk the review in this terminal'
complete -c Orvanta -n __fish_use_subcommand -a current -d 'The current project of the walk'
complete -c Orvanta -n __fish_use_subcommand -a open-current -d 'Show the current project again'
complete -c Orvanta -n __fish_use_subcommand -a mark-current -d 'Record a review of the current project'
complete -c Orvanta -n __fish_use_subcommand -a skip -d 'Put the current project off'
complete -c Orvanta -n __fish_use_subcommand -a stop -d 'Stop the walk, keeping the queue'
complete -c Orvanta -n __fish_use_subcommand -a undo -d 'Undo the last review of the walk'
complete -c Orvanta -n __fish_use_subcommand -a interval -d 'Set a project\'s review interval'
complete -c Orvanta -n __fish_use_subcommand -a category -d 'Confirm or remove a project\'s category'
complete -c Orvanta -n __fish_use_subcommand -a exclude -d 'Take a project out of the review cycle'
complete -c Orvanta -n __fish_use_subcommand -a include -d 'Put a project back into the review cycle'
complete -c Orvanta -n __fish_use_subcommand -a request-review -d 'Ask for a project\'s review now'
complete -c Orvanta -n __fish_use_subcommand -a withdraw-request -d 'Take a review request back'
complete -c Orvanta -n __fish_use_subcommand -a daily-check -d 'Post the daily reminder once a day'
complete -c Orvanta -n __fish_use_subcommand -a export -d 'Print every project with its state'
complete -c Orvanta -n __fish_use_subcommand -a sync-probe -d 'Write a probe event'
complete -c Orvanta -n __fish_use_subcommand -a sync-status -d 'List the probes that reached here'
complete -c Orvanta -n __fish_use_subcommand -a history -d 'Review timeline, or every last review'
complete -c Orvanta -n __fish_use_subcommand -a stats -d 'Review statistics over the last days'
complete -c Orvanta -n __fish_use_subcommand -a forecast -d 'Projects falling due in the next days'

complete -c Orvanta -n '__fish_seen_subcommand_from start review' -l refresh -d 'Build a new queue'
complete -c Orvanta -n '__fish_seen_subcommand_from mark-current' -l no-verify -d 'Do not check which project the source shows'

for word in history interval category exclude include request-review withdraw-request
    complete -c Orvanta -n "__orvanta_at $word 0" -a '(__orvanta_projects)'
end
complete -c Orvanta -n '__orvanta_at category 1' -a 'financial job_search health household'
