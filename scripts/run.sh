#!/usr/bin/env bash
# The main job: installs what the build needs, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DMARROWGATE_TESTS=OFF -DMARROWGATE_BENCH=OFF
exec build/src/orrin --help
