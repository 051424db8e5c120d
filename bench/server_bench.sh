#!/usr/bin/env bash
# The server benchmarks: orrin_serve on free ports, driven by wrk, each figure
# printed beside its comparison from the same run.
#   - GET /v1/cards/{card}, MCP tools/call get_card and MCP ping at 1, 8
#     and 64 connections, beside a bare Beast server answering the same POST
#     with a fixed body (the ceiling) and a minimal MCP server on the
#     official TypeScript SDK, in alternated rounds: each figure is the
#     minimum, median and maximum over the rounds, and MCP's share of the
#     ceiling is taken round by round, from runs made one right after the
#     other. Each server's CPU a request (user and system) shows what the
#     shares are made of: with the one-threaded servers busy, a share is the
#     ratio of the two servers' CPU a request. MCP ping reads no board and
#     answers in a few bytes: its share bounds what any tool call can reach;
#   - POST /v1/cards from 8 connections beside 1 connection;
#   - many open wait_for_card calls: memory, idle CPU, and answer delays;
#   - a day's load (10,000 cards added and removed on ten lanes): the
#     server's memory after it, beside a fresh server on the same board.
#
#   bench/server_bench.sh BUILD_FOLDER [SECONDS_PER_RUN] [WAITERS] [HOLD_SECONDS] [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-5}"
waiters="${3:-1000}"
hold="${4:-30}"
rounds="${5:-3}"
bin="$build/src"

home="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
ulimit -n 8192

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# Starts orrin_serve on a free port with the store in the folder; sets port
# and serve_pid.
start_serve() {
  local store="$1"
  mkdir -p "$store"
  MARROWGATE_HOME="$store" "$bin/orrin_serve" --port 0 --store "$store/board.json" > "$store/serve.out" 2>&1 &
  serve_pid=$!
  pids+=("$serve_pid")
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$store/serve.out")"
    [ -n "$port" ] && break
    sleep 0.05
  done
}
start_serve "$home/load"
base="http://127.0.0.1:$port"
curl -sf -X POST -H 'Content-Type: application/json' "$base/v1/sessions" -d '{"project":"bench","name":"lane"}' > /dev/null
card="$(curl -sf -X POST -H 'Content-Type: application/json' "$base/v1/cards" -d '{"session":"bench/lane","kind":"note","title":"Read me"}' |
  sed -n 's|.*"card":"\([^"]*\)".*|\1|p')"

ceiling_port="$(free_port)"
"$build/bench/fixed_body_server" "$ceiling_port" &
ceiling_pid=$!
pids+=("$ceiling_pid")
load_pid="$serve_pid"
sdk_port="$(free_port)"
if [ ! -d "$here/sdk_server/node_modules" ]; then (cd "$here/sdk_server" && npm ci --no-audit --no-fund --loglevel=error); fi
node "$here/sdk_server/server.mjs" "$sdk_port" &
pids+=("$!")
sleep 1

mcp_body="{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"get_card\",\"arguments\":{\"card\":\"$card\"}}}"
ping_body='{"jsonrpc":"2.0","id":1,"method":"ping"}'

# One wrk run (a POST of the body when one is given): wrk's report.
wrk_run() {
  local connections="$1" url="$2" body="${3:-}"
  local threads=$(( connections < 2 ? 1 : 2 ))
  if [ -n "$body" ]; then
    BODY="$body" wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -s "$here/wrk/post_json.lua" "$url"
  else
    wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$url"
  fi
}

# One wrk run: prints requests per second and the median latency in ms.
load() {
  local out rps median
  out="$(wrk_run "$@")"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  median="$(awk '$1 == "50%" {print $2}' <<<"$out")"
  printf '%10.0f rps  median %-8s' "$rps" "$median"
  grep -q "Non-2xx" <<<"$out" && printf ' NON-2XX ANSWERS'
  return 0
}

# One wrk run: requests per second alone (an "!" after it when any answer
# was not 2xx).
rps_of() {
  local out rps
  out="$(wrk_run "$@")"
  rps="$(awk '/Requests\/sec/ {printf "%.0f", $2}' <<<"$out")"
  grep -q "Non-2xx" <<<"$out" && rps="$rps!"
  echo "$rps"
}

# The CPU a process has spent so far, user and system, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ticks_per_second="$(getconf CLK_TCK)"

# One wrk run against the server with that process id: its requests per
# second as rps_of gives them, then the server's CPU a request in us.
rps_and_cpu() {
  local pid="$1" before rps after
  shift
  before="$(cpu_ticks "$pid")"
  rps="$(rps_of "$@")"
  after="$(cpu_ticks "$pid")"
  awk -v r="$rps" -v t="$((after - before))" -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN {n = r; sub(/!/, "", n); printf "%s %.2f\n", r, (n + 0 > 0 ? 1e6 * t / hz / (n * s) : 0)}'
}

# The minimum, median and maximum of the figures (runs marked ! count as
# they are), with no decimals, or with as many as DECIMALS says.
spread() {
  printf '%s\n' "$@" | tr -d '!' | sort -g |
    awk -v d="${DECIMALS:-0}" '{v[NR]=$1} END {f = "%8." d "f"; printf "min " f "  median " f "  max " f, v[1], v[int((NR+1)/2)], v[NR]}'
}

echo "Reads, $seconds s per run, $rounds alternated rounds (requests per second)"
for c in 1 8 64; do
  ceilings=(); gets=(); mcps=(); pings=(); sdks=(); shares=(); ping_shares=()
  ceiling_cpu=(); mcp_cpu=(); ping_cpu=()
  for _ in $(seq "$rounds"); do
    read -r ceiling cpu < <(rps_and_cpu "$ceiling_pid" "$c" "http://127.0.0.1:$ceiling_port/mcp" "$mcp_body")
    ceilings+=("$ceiling"); ceiling_cpu+=("$cpu")
    read -r mcp cpu < <(rps_and_cpu "$load_pid" "$c" "$base/mcp" "$mcp_body")
    mcps+=("$mcp"); mcp_cpu+=("$cpu")
    read -r ping cpu < <(rps_and_cpu "$load_pid" "$c" "$base/mcp" "$ping_body")
    pings+=("$ping"); ping_cpu+=("$cpu")
    gets+=("$(rps_of "$c" "$base/v1/cards/$card")")
    sdks+=("$(rps_of "$c" "http://127.0.0.1:$sdk_port/mcp" "$mcp_body")")
    shares+=("$(awk -v m="${mcp%!}" -v c="${ceiling%!}" 'BEGIN {printf "%.0f", 100 * m / c}')")
    ping_shares+=("$(awk -v m="${ping%!}" -v c="${ceiling%!}" 'BEGIN {printf "%.0f", 100 * m / c}')")
  done
  echo "  $c connection(s):"
  echo "    ceiling (bare Beast, the same POST)   $(spread "${ceilings[@]}")"
  echo "    orrin_serve GET /v1/cards/{card}      $(spread "${gets[@]}")"
  echo "    orrin_serve MCP get_card              $(spread "${mcps[@]}")"
  echo "    orrin_serve MCP ping                  $(spread "${pings[@]}")"
  echo "    MCP SDK server (stateless JSON)       $(spread "${sdks[@]}")"
  echo "    MCP get_card, % of the ceiling        $(spread "${shares[@]}")"
  echo "    MCP ping, % of the ceiling            $(spread "${ping_shares[@]}")"
  echo "    server CPU a request (us): ceiling    $(DECIMALS=2 spread "${ceiling_cpu[@]}")"
  echo "    server CPU a request (us): get_card   $(DECIMALS=2 spread "${mcp_cpu[@]}")"
  echo "    server CPU a request (us): ping       $(DECIMALS=2 spread "${ping_cpu[@]}")"
  printf '%s\n' "${ceilings[@]}" "${gets[@]}" "${mcps[@]}" "${pings[@]}" "${sdks[@]}" | grep -q '!' && echo "    (some answers were not 2xx: runs marked !)"
done

echo "Writes: POST /v1/cards, $seconds s per run, each run on a fresh board"
post_body='{"session":"bench/lane","kind":"note","title":"Load"}'
for c in 1 8; do
  start_serve "$home/write$c"
  curl -sf -X POST -H 'Content-Type: application/json' "http://127.0.0.1:$port/v1/sessions" -d '{"project":"bench","name":"lane"}' > /dev/null
  printf '    %d connection(s)                     ' "$c"; load "$c" "http://127.0.0.1:$port/v1/cards" "$post_body"
  echo "  (board after: $(stat -c %s "$home/write$c/board.json") bytes)"
  kill "$serve_pid"
done

echo "Many waiters: $waiters held wait_for_card calls on one card for $hold s, then the card dismissed by another process; $rounds rounds, each on a fresh server"
resident=(); cpu=(); out_median=(); out_max=()
for _ in $(seq "$rounds"); do
  # A fresh server and board, as a user's: one lane, one card to wait on.
  rm -rf "$home/wait"
  start_serve "$home/wait"
  base="http://127.0.0.1:$port"
  curl -sf -X POST -H 'Content-Type: application/json' "$base/v1/sessions" -d '{"project":"bench","name":"lane"}' > /dev/null
  wait_card="$(curl -sf -X POST -H 'Content-Type: application/json' "$base/v1/cards" -d '{"session":"bench/lane","kind":"note","title":"Wait on me"}' |
    sed -n 's|.*"card":"\([^"]*\)".*|\1|p')"
  report="$("$build/bench/many_waiters" "$port" "$home/wait/board.json" "$wait_card" "$serve_pid" "$waiters" "$hold")"
  kill "$serve_pid"
  resident+=("$(sed -n 's|^server resident memory .* \([0-9.]*\) MiB while waiting|\1|p' <<< "$report")")
  cpu+=("$(sed -n 's|^server CPU while idle *\([0-9.]*\) %.*|\1|p' <<< "$report")")
  out_median+=("$(sed -n 's|^answers out after the change .*median \([0-9]*\) ms.*|\1|p' <<< "$report")")
  out_max+=("$(sed -n 's|^answers out after the change .*max \([0-9]*\) ms|\1|p' <<< "$report")")
  grep -q "answers read by this client *$waiters of $waiters" <<< "$report" || echo "    (a round left waiters unanswered: $(grep 'read by' <<< "$report"))"
done
echo "    resident while waiting (MiB)          $(DECIMALS=2 spread "${resident[@]}")"
echo "    CPU while idle (% of one core)        $(DECIMALS=2 spread "${cpu[@]}")"
echo "    answers out, median delay (ms)        $(spread "${out_median[@]}")"
echo "    answers out, last one's delay (ms)    $(spread "${out_max[@]}")"

echo "A day's load: 10,000 cards added and removed on ten lanes; $rounds rounds, each on a fresh server"
# A process's resident memory in MiB.
resident_of() { awk '/^VmRSS:/ {printf "%.2f", $2 / 1024}' "/proc/$1/status"; }
touch_board() {
  # What every server does first with a board: one look at it.
  curl -sf "http://127.0.0.1:$port/v1/cards" > /dev/null
}
after=(); fresh=(); took=()
for _ in $(seq "$rounds"); do
  rm -rf "$home/day"
  start_serve "$home/day"
  touch_board
  took+=("$(python3 "$here/day_load.py" "$port" 10000)")
  touch_board
  sleep 11  # the server hands freed memory back every 10 s
  after+=("$(resident_of "$serve_pid")")
  kill "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
  start_serve "$home/day"
  touch_board
  fresh+=("$(resident_of "$serve_pid")")
  kill "$serve_pid"
done
echo "    resident after the day (MiB)          $(DECIMALS=2 spread "${after[@]}")"
echo "    a fresh server on that board (MiB)    $(DECIMALS=2 spread "${fresh[@]}")"
echo "    the day's 20,000 requests took (s)    $(DECIMALS=2 spread "${took[@]}")"
