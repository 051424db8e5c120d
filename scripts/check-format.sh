#!/usr/bin/env bash
# Fails on a C++ file of the repository that clang-format would change. The
# formatter is pinned to Debian's clang-format-14, the release of the clang
# the fuzz build uses: another release formats some constructs differently.
# With --fix, formats the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  exec clang-format-14 -i "${files[@]}"
fi
if ! clang-format-14 --dry-run --Werror "${files[@]}"; then
  echo "Unformatted C++ above: run scripts/check-format.sh --fix." >&2
  exit 1
fi
