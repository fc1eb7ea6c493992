#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it
# with the repository's .clang-format; clang-format's own messages say where,
# the first place of each such file.
# The sources hold nothing generated or copied from elsewhere, so every one
# is checked.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (bash scripts/install-packages.sh installs it)" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if clang-format --dry-run -Werror --ferror-limit=1 "${files[@]}"; then
  echo "check-format: ${#files[@]} files as .clang-format writes them"
else
  echo "check-format: format the files above (clang-format -i FILE)" >&2
  exit 1
fi
