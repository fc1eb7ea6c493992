#!/usr/bin/env bash
# Configures and builds into build/ at the top of the repository: the given
# targets, or everything. YORSABAT_WARNINGS_AS_ERRORS=ON (as CI sets it) makes
# every compiler warning an error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ -n "${YORSABAT_WARNINGS_AS_ERRORS:-}" ]]; then
  options+=(-DCMAKE_COMPILE_WARNING_AS_ERROR="$YORSABAT_WARNINGS_AS_ERRORS")
fi
cmake -S "$root" -B "$root/build" -G Ninja "${options[@]}"
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$root/build" "${targets[@]}"
