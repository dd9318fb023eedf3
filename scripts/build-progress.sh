#!/usr/bin/env bash
# Shows a build's progress from ninja's status lines ("[done/total] what") read on standard input, and keeps the
# whole output in the log file given as the argument. On a terminal the status line is rewritten in place; otherwise
# a line is printed at the first step and at every tenth of the steps, so a log or CI shows the build moving.
# Usage: <build command> 2>&1 | scripts/build-progress.sh <log file>
set -uo pipefail
log="$1"
: >"$log"
tty=0
[ -t 1 ] && tty=1
total=0
shown=-1
announced=0
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$log"
  if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]]; then
    # The build system's own check and regeneration run first as a little build of their own; ninja then starts
    # over with the build's steps, which are the ones counted.
    case "${BASH_REMATCH[3]}" in
      "Re-checking globbed directories"* | "Re-running CMake"*) continue ;;
    esac
    done_steps="${BASH_REMATCH[1]}"
    total="${BASH_REMATCH[2]}"
    what="${BASH_REMATCH[3]}"
    if [ "$announced" -eq 0 ]; then
      echo "    the build has $total steps"
      announced=1
    fi
    if [ "$tty" -eq 1 ]; then
      cols="$(tput cols 2>/dev/null || echo 100)"
      status="    [$done_steps/$total] $what"
      printf '\r\033[K%s' "${status:0:$((cols - 1))}"
    else
      tenth=$((done_steps * 10 / total))
      if [ "$tenth" -ne "$shown" ]; then
        shown="$tenth"
        echo "    [$done_steps/$total] $((done_steps * 100 / total))% $what"
      fi
    fi
  fi
done
if [ "$tty" -eq 1 ] && [ "$total" -gt 0 ]; then
  printf '\r\033[K    %s steps done\n' "$total"
fi
exit 0
