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
# Each phase says what it cost, for the budget of the whole run.
phase() { echo "== ${SECONDS} s: $*"; }
phase "installing what is missing"
scripts/install-deps.sh --tests
phase "the style checks"
scripts/check-format.sh
scripts/check-shell.sh
scripts/check-app.sh
node scripts/check-layers.mjs

phase "the MCP clients and Claude Code from npm"
# The MCP clients and Claude Code's command line from npm, at the versions
# of their lock files.
(cd tests/mcp_clients && npm ci --no-audit --no-fund --loglevel=error)
(cd tests/claude_code && npm ci --no-audit --no-fund --loglevel=error)

jobs=$(nproc)
phase "the fuzz build and its runs"
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWGATE_FUZZ=ON
(cd build-fuzz && ctest --output-on-failure)

phase "the normal build"
scripts/build.sh build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWGATE_BENCH=ON
phase "the normal build's tests"
(cd build-test && ctest --output-on-failure -j "$jobs")
phase "clang-tidy"
scripts/check-tidy.sh build-test

phase "the sanitizers' build"
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMARROWGATE_SANITIZE=ON -DMARROWGATE_BENCH=OFF \
  -DMARROWGATE_BROWSER_TESTS=OFF -DMARROWGATE_HOST=OFF
phase "the sanitizers' tests"
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

phase "the Windows build"
scripts/build.sh build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
phase "clang-tidy of the Windows forms"
scripts/check-tidy.sh build-windows 'src/*_win32.cpp'
phase "the Windows tests under Wine"
(cd build-windows && ctest --output-on-failure -j "$jobs")
phase "done"
