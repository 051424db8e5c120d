#!/usr/bin/env bash
# Runs clang-tidy (Debian's clang-tidy-14) with the checks of .clang-tidy over
# every source file of src and of the window host (host), or those the
# pattern names, that the build given compiles, as it compiles it (the
# forms of another system are that system's build's), and fails on any
# finding.
#   scripts/check-tidy.sh BUILD_FOLDER [PATTERN]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: scripts/check-tidy.sh BUILD_FOLDER}"
[ -f "$build/compile_commands.json" ] || { echo "$build/compile_commands.json is missing: configure the build first." >&2; exit 1; }
patterns=("src/*.cpp" "host/*.cpp")
[ $# -ge 2 ] && patterns=("$2")
# The build's flags are GCC's: clang passes over the warnings it does not know.
extra=(--extra-arg=-Wno-unknown-warning-option)
# A Windows build's compiler is mingw-w64's: clang is told the target and
# given that compiler's C++ headers, which the compile commands leave out.
if grep -q 'x86_64-w64-mingw32-g++' "$build/compile_commands.json"; then
  extra+=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
  while read -r folder; do
    extra+=("--extra-arg=-isystem$folder")
  done < <(x86_64-w64-mingw32-g++-posix -xc++ -E -v - </dev/null 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list./p' | grep '/c++' | sed 's/^ *//')
fi
compiled="$(node -e 'for (const entry of require(process.argv[1])) console.log(entry.file)' \
  "$(realpath "$build/compile_commands.json")")"
if ! git ls-files --full-name "${patterns[@]}" | while read -r file; do
  if grep -qxF "$PWD/$file" <<<"$compiled"; then echo "$file"; fi
done | xargs -P "$(nproc)" -n 4 \
    clang-tidy-14 -p "$build" --quiet "${extra[@]}"; then
  echo "clang-tidy found the faults above." >&2
  exit 1
fi
