#!/usr/bin/env bash
# Fails, listing file:line, when a source includes a floor above its own.
# Floors, bottom up: core, xlsx, widgets, data, server, run, results,
# workbench, reports, and on top the two programs, shell (the window) and cli
# (yorsabat-run). A folder includes its own floor and those below; workbench
# and reports never include each other, nor do shell and cli. A module's ui/
# folder is on the module's floor, but the module's other code includes no
# ui/ folder at all, its own or another's (shell/, the main window, is all
# windows; cli/ has none). standin/ includes nothing of the tool. tests/ and
# bench/ may include anything.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

floors=(core xlsx widgets data server run results workbench reports shell cli)
declare -A floor
for i in "${!floors[@]}"; do
  floor[${floors[$i]}]=$i
done

# Why the include of $2 from $1 is not allowed; nothing when it is.
refusal() {
  local file=$1 included=$2
  local from=${file%%/*} to=${included%%/*}
  [[ -n ${floor[$to]:-} ]] || return 0
  if [[ $from == standin ]]; then
    echo "standin/ includes nothing of the tool"
    return
  fi
  [[ -n ${floor[$from]:-} ]] || return 0
  if [[ ($from == shell && $to == cli) || ($from == cli && $to == shell) ]]; then
    echo "shell/ and cli/ never include each other"
  elif ((floor[$to] > floor[$from])); then
    echo "$from/ includes $to/, a floor above it"
  elif [[ ($from == workbench && $to == reports) || ($from == reports && $to == workbench) ]]; then
    echo "workbench/ and reports/ never include each other"
  elif [[ $from != shell && $file != */ui/* && $included == */ui/* ]]; then
    echo "code outside a ui/ folder includes a window's header"
  fi
}

failures=0
while IFS= read -r file; do
  case $file in tests/* | bench/*) continue ;; esac
  while IFS=: read -r line included; do
    reason=$(refusal "$file" "$included")
    if [[ -n $reason ]]; then
      echo "$file:$line: #include \"$included\": $reason"
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(git ls-files -- '*.cpp' '*.h')

if ((failures)); then
  echo "check-floors: $failures include(s) against the floors" >&2
  exit 1
fi
echo "check-floors: every include keeps to the floors"
