#!/usr/bin/env bash
# Runs Debian's shellcheck over every shell script of the project (the
# set-up and check scripts, the CI entry and the benchmarks) and fails on any
# finding.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t scripts < <(git ls-files 'scripts/*.sh' 'bench/*.sh' '.ci/run')
if ! shellcheck --external-sources "${scripts[@]}"; then
  echo "shellcheck found the faults above." >&2
  exit 1
fi
