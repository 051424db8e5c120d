#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh FOLDER [CMAKE OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
folder="$1"
shift
# The board app's packages from npm, at the versions of its lock file.
if [ ! -f app/node_modules/.package-lock.json ] || [ app/package-lock.json -nt app/node_modules/.package-lock.json ]; then
  (cd app && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake -S . -B "$folder" -G Ninja -DMARROWGATE_WERROR=ON "$@" >/dev/null
cmake --build "$folder"
