#!/usr/bin/env bash
# Writes src/cli/start_order.txt, for maintainers: the functions that the
# programs' common runs execute, in the order they first execute them. The
# linker lays these out together at the front of the program, so a start
# maps a few pages of code instead of one here and there across all of it.
#
#   scripts/start-order.sh [BUILD_FOLDER]
#
# Run it on a build (default: build) after changes on the start path, and
# commit the list. A stale list costs start time, never correctness: a name
# that no longer exists is skipped, and a function missing from the list
# keeps its usual place. Needs valgrind, whose lackey tool records each
# instruction a run executes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
bin="$build/src"
out="$root/src/cli/start_order.txt"
export LC_ALL=C

command -v valgrind >/dev/null || {
  echo "start-order.sh: needs valgrind (apt-get install valgrind)" >&2
  exit 1
}
[ -x "$bin/orrin" ] || {
  echo "start-order.sh: no programs in $bin; build first" >&2
  exit 1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MARROWGATE_HOME="$work/home"
export CLAUDE_CODE_SESSION_ID=start-order-agent
mkdir -p "$MARROWGATE_HOME"

# Runs one program under lackey, its input from the file given first, and
# prints what it prints. The traces are named by their start, in
# nanoseconds, so that their names sort in the order of the runs.
traced() {
  local input="$1"
  shift
  valgrind --tool=lackey --trace-mem=yes --log-file="$work/trace.$(date +%s%N)" "$@" <"$input" 2>/dev/null || true
}

# The runs agents and hooks make all day, the shortest first.
traced /dev/null "$bin/orrin" --version >/dev/null
session="$(traced /dev/null "$bin/orrin" register --project demo --name main)"
card="$(traced /dev/null "$bin/orrin" add --session "$session" --kind question --title "Ship it?" \
  --words "The build is green." --flair "On deck" --flair "Opus=#7B3FA0" --option "Now: at once" --option Later --other)"
work_id="$(traced /dev/null "$bin/orrin" work start --session "$session" --title "Build" --eta-seconds 60 --kind build)"
{ [ -n "$session" ] && [ -n "$card" ] && [ -n "$work_id" ]; } || {
  echo "start-order.sh: the sample runs failed (session '$session', card '$card', work '$work_id')" >&2
  exit 1
}
traced /dev/null "$bin/orrin" add --session "$session" --kind note --title "A note" >/dev/null
traced /dev/null "$bin/orrin" list >/dev/null
traced /dev/null "$bin/orrin" get "$card" >/dev/null
traced /dev/null "$bin/orrin" work update "$work_id" --progress 0.5 >/dev/null
traced /dev/null "$bin/orrin" work list >/dev/null
traced /dev/null "$bin/orrin" --help >/dev/null
traced /dev/null "$bin/orrin" work --help >/dev/null
traced /dev/null "$bin/orrin_register" --name "$CLAUDE_CODE_SESSION_ID" >/dev/null
echo "{\"session_id\":\"$CLAUDE_CODE_SESSION_ID\",\"hook_event_name\":\"Stop\"}" >"$work/stop.json"
traced "$work/stop.json" "$bin/orrin_wake" --timeout 1 >/dev/null

# Each code address in the order first executed, then the function symbols
# by address: merged by address, every address goes to the symbols that
# start at or before it, and the symbols come out by first execution.
for trace in "$work"/trace.*; do
  awk '$1 == "I" { split($2, at, ","); print at[1] }' "$trace"
done | awk '!seen[$0]++ { printf "%s 1 %d\n", substr("0000000000000000", 1, 16 - length($0)) $0, NR }' >"$work/addresses"
nm -n --defined-only "$bin/orrin" 2>/dev/null | awk '$2 ~ /^[tTwWiI]$/ { print $1, 0, $3 }' >"$work/symbols" || true
[ -s "$work/symbols" ] || {
  echo "start-order.sh: $bin/orrin has no symbols (a Release build strips them); use a RelWithDebInfo build" >&2
  exit 1
}
sort -k1,1 -k2,2n "$work/symbols" "$work/addresses" |
  awk '$2 == 0 { if ($1 != start) { names = ""; start = $1 } names = names " " $3; next }
       names != "" { print $3 names }' |
  sort -n -k1,1 |
  awk '{ for (i = 2; i <= NF; ++i) if (!seen[$i]++) print $i }' >"$out"
echo "start-order.sh: $(wc -l <"$out") functions in $out"
