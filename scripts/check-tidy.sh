#!/usr/bin/env bash
# Runs clang-tidy (Debian's clang-tidy-14) with the checks of .clang-tidy over
# every source file of src and of the window host (host), as the build
# given compiles it, and fails on any finding.
#   scripts/check-tidy.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: scripts/check-tidy.sh BUILD_FOLDER}"
[ -f "$build/compile_commands.json" ] || { echo "$build/compile_commands.json is missing: configure the build first." >&2; exit 1; }
# The build's flags are GCC's: clang passes over the warnings it does not know.
if ! git ls-files 'src/*.cpp' 'host/*.cpp' | xargs -P "$(nproc)" -n 4 \
    clang-tidy-14 -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option; then
  echo "clang-tidy found the faults above." >&2
  exit 1
fi
