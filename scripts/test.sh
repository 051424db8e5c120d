#!/usr/bin/env bash
# Checks the C++ files' format, the shell scripts, the board app's and the
# JavaScript tests' format, lint and types, and the layers of the code
# first (seconds), runs the
# board reader under libFuzzer for a fixed number of inputs, then builds and
# runs every test twice: a normal build, followed by clang-tidy over its
# sources, and one with AddressSanitizer and UndefinedBehaviorSanitizer,
# where any report fails; then the Windows build, cross-compiled, whose
# tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/check-format.sh
scripts/check-shell.sh
scripts/check-app.sh
node scripts/check-layers.mjs

# The MCP clients and Claude Code's command line from npm, at the versions
# of their lock files.
(cd tests/mcp_clients && npm ci --no-audit --no-fund --loglevel=error)
(cd tests/claude_code && npm ci --no-audit --no-fund --loglevel=error)

jobs=$(nproc)
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWGATE_FUZZ=ON
(cd build-fuzz && ctest --output-on-failure)

scripts/build.sh build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWGATE_BENCH=ON
(cd build-test && ctest --output-on-failure -j "$jobs")
scripts/check-tidy.sh build-test

scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMARROWGATE_SANITIZE=ON -DMARROWGATE_BENCH=OFF \
  -DMARROWGATE_BROWSER_TESTS=OFF -DMARROWGATE_HOST=OFF
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

scripts/build.sh build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build-windows && ctest --output-on-failure -j "$jobs")
