#!/usr/bin/env bash
# Runs one batch of a test program's cases in one process:
#
#   run-test-batch.sh <test program> <index> <count>
#
# The batch holds the cases whose place in the program's list (counted from 0) leaves <index> when divided by <count>.
# Every case is written to be run in a process of its own; starting a sanitised test program costs about as much as
# a short case, so the cases of a batch share one process. A case that fails or never ends there (its process ended
# in the middle of it) is run again alone, as it would run on its own, and decides the batch's result; cases the
# ended process never reached run in a batch of their own again.
set -u
prog="$1" index="$2" count="$3"

if ! listing="$("$prog" --gtest_list_tests 2>/dev/null)"; then
  echo "run-test-batch: $prog does not list its cases" >&2
  exit 1
fi
# The listing: "Suite." lines, then "  Case" lines; parameterised ones carry a "  # GetParam() = ..." comment.
mapfile -t all < <(printf '%s\n' "$listing" | awk '
  /^[^ ]/ { suite = $1; next }
  /^  /   { print suite $1 }')
batch=()
for i in "${!all[@]}"; do
  (( i % count == index )) && batch+=("${all[$i]}")
done
if [ ${#batch[@]} -eq 0 ]; then
  echo "run-test-batch: no cases in batch $index of $count"
  exit 0
fi

log="$(mktemp "${TMPDIR:-/tmp}/vexa-test-batch.XXXXXX")"
trap 'rm -f -- "$log"' EXIT

# The cases of `log` that ended in OK or SKIPPED, and those that started.
finished() { awk '$1 == "[" && ($2 == "OK" || $2 == "SKIPPED") && $3 == "]" { print $4 }' "$log"; }
started() { awk '$1 == "[" && $2 == "RUN" && $3 == "]" { print $4 }' "$log"; }

suspects=()
pending=("${batch[@]}")
while [ ${#pending[@]} -gt 0 ]; do
  filter="$(IFS=:; echo "${pending[*]}")"
  "$prog" --gtest_filter="$filter" >"$log" 2>&1
  cat "$log"
  declare -A ok=() ran=()
  while read -r name; do ok["$name"]=1; done < <(finished)
  while read -r name; do ran["$name"]=1; done < <(started)
  next=()
  for name in "${pending[@]}"; do
    if [ -n "${ok[$name]:-}" ]; then continue; fi
    if [ -n "${ran[$name]:-}" ]; then suspects+=("$name"); else next+=("$name"); fi
  done
  if [ ${#ran[@]} -eq 0 ] && [ ${#next[@]} -gt 0 ]; then
    echo "run-test-batch: $prog ran none of its cases: ${next[*]}" >&2
    exit 1
  fi
  pending=("${next[@]}")
  unset ok ran
done

status=0
for name in "${suspects[@]}"; do
  echo "run-test-batch: running $name again alone"
  if "$prog" --gtest_filter="$name"; then
    echo "run-test-batch: $name passes alone; it failed after other cases in one process"
  else
    status=1
  fi
done
exit $status
