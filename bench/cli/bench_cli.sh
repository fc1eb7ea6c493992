#!/usr/bin/env bash
# yorsabat-run over many databases of the stand-in, "SELECT 1" in each:
#  (a) the protocol floor: one tsql session sending "USE [db]" and "SELECT 1"
#      per database (login included);
#  (b) yorsabat-run --parallel 1 (process start, login, listing included,
#      and shown alone: --dry-run);
#  (c) every answer 20 ms late: --parallel 1 against --parallel 4.
# All against the same stand-in in this run; the median of the rounds.
# Usage: bench/cli/bench_cli.sh [databases] [rounds]   (default 300, 3)
# Needs build/ with yorsabat-run and yorsabat-standin (bash scripts/build.sh
# yorsabat-run yorsabat-standin); installs freetds-bin for tsql when absent.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${YORSABAT_BUILD_DIR:-$root/build}"
databases="${1:-300}"
rounds="${2:-3}"
run="$build/cli/yorsabat-run"
standin="$build/standin/yorsabat-standin"
for program in "$run" "$standin"; do
  [[ -x "$program" ]] || { echo "not built: $program" >&2; exit 1; }
done
if ! command -v tsql >/dev/null; then
  if [[ $(id -u) -eq 0 ]]; then
    apt-get install -y freetds-bin >/dev/null
  else
    sudo apt-get install -y freetds-bin >/dev/null
  fi
fi

work="$(mktemp -d)"
standin_pid=""
cleanup() {
  [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/data"
"$standin" --data "$work/data" --port 0 --listen 127.0.0.1 >"$work/standin.out" 2>"$work/standin.err" &
standin_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on' "$work/standin.out" && break
  sleep 0.1
done
port="$(sed -n 's/^listening on .*:\([0-9]*\)\r\{0,1\}$/\1/p' "$work/standin.out" | head -1)"
[[ -n "$port" ]] || { echo "the stand-in did not start: $(cat "$work/standin.err")" >&2; exit 1; }

tsql_session() { # the lines on standard input, one session
  tsql -H 127.0.0.1 -p "$port" -U sa -P vqx -v 7.4 >/dev/null 2>&1
}
name() { printf 'BENCH_%03d' "$1"; }

{
  for i in $(seq "$databases"); do printf 'CREATE DATABASE %s\ngo\n' "$(name "$i")"; done
  echo exit
} | tsql_session

floor_script="$work/floor.txt"
{
  for i in $(seq "$databases"); do printf 'USE [%s]\ngo\nSELECT 1\ngo\n' "$(name "$i")"; done
  echo exit
} >"$floor_script"
printf 'SELECT 1\n' >"$work/select1.sql"

seconds() { # the median wall time of "$@" over the rounds
  local times=()
  for _ in $(seq "$rounds"); do
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p"
}
floor() { tsql_session <"$floor_script"; }
tool() {
  YORSABAT_PASSWORD=vqx "$run" --server "127.0.0.1,$port" --user sa --databases 'BENCH_%' \
    --file "$work/select1.sql" --parallel "$1" --yes >/dev/null 2>"$work/run.err" || {
    echo "yorsabat-run failed: $(tail -3 "$work/run.err")" >&2
    exit 1
  }
}
listing() { # start, login and the database list alone
  YORSABAT_PASSWORD=vqx "$run" --server "127.0.0.1,$port" --user sa --databases 'BENCH_%' --dry-run >/dev/null
}
late() { printf 'STANDIN FAULT DELAY %s\ngo\nexit\n' "$1" | tsql_session; } # the stand-in's own statement

a=$(seconds floor)
b=$(seconds tool 1)
b0=$(seconds listing)
late 20
c1=$(seconds tool 1)
c4=$(seconds tool 4)
late 0

per() { echo "scale=2; $1 * 1000 / $databases" | bc -l; }
echo "databases: $databases, rounds: $rounds (median)"
printf '(a) protocol floor, one tsql session:  %7.2f s  %6.2f ms per database\n' "$a" "$(per "$a")"
printf '(b) yorsabat-run --parallel 1:         %7.2f s  %6.2f ms per database   (b)/(a) = %.2f  (goal <= 1.2)\n' \
  "$b" "$(per "$b")" "$(echo "$b / $a" | bc -l)"
printf '    of which start, login and listing (--dry-run): %.2f s\n' "$b0"
printf '(c) answers 20 ms late: --parallel 1  %7.2f s   --parallel 4  %7.2f s   speed-up %.2f  (goal >= 3.5)\n' \
  "$c1" "$c4" "$(echo "$c1 / $c4" | bc -l)"
