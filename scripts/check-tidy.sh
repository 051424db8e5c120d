#!/usr/bin/env bash
# Runs clang-tidy (Debian's clang-tidy-14) with the checks of .clang-tidy over
# every source file of src and of the window host (host) that the build
# given compiles, as it compiles it (the forms of another system are that
# system's build's), and fails on any finding.
#   scripts/check-tidy.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: scripts/check-tidy.sh BUILD_FOLDER}"
[ -f "$build/compile_commands.json" ] || { echo "$build/compile_commands.json is missing: configure the build first." >&2; exit 1; }
# The build's flags are GCC's: clang passes over the warnings it does not know.
compiled="$(node -e 'for (const entry of require(process.argv[1])) console.log(entry.file)' \
  "$(realpath "$build/compile_commands.json")")"
if ! git ls-files --full-name 'src/*.cpp' 'host/*.cpp' | while read -r file; do
  if grep -qxF "$PWD/$file" <<<"$compiled"; then echo "$file"; fi
done | xargs -P "$(nproc)" -n 4 \
    clang-tidy-14 -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option; then
  echo "clang-tidy found the faults above." >&2
  exit 1
fi
