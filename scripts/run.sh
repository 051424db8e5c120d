#!/usr/bin/env bash
# The main job: installs what the build needs, builds, and runs the local
# server in the foreground on 127.0.0.1:47311 with the default store.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DMARROWGATE_TESTS=OFF -DMARROWGATE_BENCH=OFF
exec build/src/orrin_serve --port 47311
