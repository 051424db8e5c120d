#!/usr/bin/env bash
# The board app's and the JavaScript tests' style gates, in seconds: Prettier
# for the format of the TypeScript and the .mjs files (scripts/check-app.sh
# --fix formats them), ESLint with the recommended rules, and the type checks
# of the app and of the tests' scripts. The tools are the app's own, at the
# versions of its lock file.
set -euo pipefail
cd "$(dirname "$0")/../app"
[ -d node_modules/prettier ] || npm ci --no-audit --no-fund --loglevel=error
files=(src/*.ts src/*.tsx tests/*.mjs tests/*.d.ts ../host/tests/*.mjs ./*.mjs ../bench/*.mjs ../scripts/*.mjs ../tests/layers/*.mjs ../tests/windows/*.mjs)
if [ "${1:-}" = "--fix" ]; then
  npx prettier --log-level warn --write "${files[@]}"
  exit 0
fi
npx prettier --log-level warn --check "${files[@]}" || {
  echo "Unformatted files above: run scripts/check-app.sh --fix." >&2
  exit 1
}
# From the root, where the window host's tests are too.
(cd .. && app/node_modules/.bin/eslint -c app/eslint.config.mjs app host/tests)
npx tsc --noEmit -p .
# The tests' scripts, type-checked as JavaScript against Node's types.
npx tsc --noEmit -p tsconfig.tests.json
