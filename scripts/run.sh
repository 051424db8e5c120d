#!/usr/bin/env bash
# The main job: installs what the build needs, builds, and runs the board:
# on a desktop, the window host (the board docked at the right edge, with
# the local server on 127.0.0.1:47311 inside it); without one, the local
# server alone in the foreground, its board app open to any browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DMARROWGATE_TESTS=OFF -DMARROWGATE_BENCH=OFF
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/src/marrowgate "$@"
fi
exec build/src/orrin_serve --port 47311
