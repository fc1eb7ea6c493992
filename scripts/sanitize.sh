#!/usr/bin/env bash
# Builds the stand-in server and the data layer with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs their tests: the
# hand-written protocol parsing and buffer arithmetic of both run there under
# watch, the stand-in server the tests start included.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-sanitize"
logs="$dir/sanitizer-logs"

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"

tests=(data_decimalText data_resultSet data_queryTableModel data_connectionString data_odbc
       standin_demoSeed standin_demoServer standin_sql standin_clients)
targets=(--target yorsabat-standin)
for test in "${tests[@]}"; do
  targets+=(--target "$test")
done
cmake --build "$dir" "${targets[@]}"

# A finding ends the process that made it: a test then fails; a stand-in
# server the tests started leaves its report in the fault log.
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export YORSABAT_STANDIN_FAULT_LOG="$logs/standin.log"
regex="^($(IFS='|'; echo "${tests[*]}"))\$"
status=0
ctest --test-dir "$dir" -R "$regex" --output-on-failure || status=$?
if compgen -G "$logs/*" >/dev/null; then
  echo "sanitize: a stand-in server ended abnormally:" >&2
  cat "$logs"/* >&2
  status=1
fi
exit "$status"
