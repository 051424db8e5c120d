#!/usr/bin/env bash
# Runs the official MCP TypeScript SDK client and the MCP conformance suite
# against a real orrin_serve on a free port with a fresh store.
#   tests/mcp_clients/run_clients.sh [--home FOLDER AS-THE-SERVER-NAMES-IT] SERVE-COMMAND...
# The server's command may be several words (a Windows program under Wine,
# whose store is named by its Windows path).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ "$1" = "--home" ]; then
  home="$2"
  native="$3"
  shift 3
  rm -rf "$home"
  mkdir -p "$home"
  separator='\'
else
  home="$(mktemp -d)"
  native="$home"
  separator=/
fi
serve=("$@")
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT

if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

MARROWGATE_HOME="$native" "${serve[@]}" --port 0 --store "$native${separator}board.json" > "$home/serve.out" 2>&1 &
pid=$!
port=""
for _ in $(seq 400); do
  port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$home/serve.out")"
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "orrin_serve did not start:"; cat "$home/serve.out"; exit 1; }
url="http://127.0.0.1:$port/mcp"

# When a client fails, what the server said, and whether it still runs.
server_report() {
  local status=$?
  if kill -0 "$pid" 2>/dev/null; then echo "orrin_serve still runs; it wrote:"; else echo "orrin_serve has ended; it wrote:"; fi
  cat "$home/serve.out"
  exit "$status"
}

node "$here/sdk_client.mjs" "$url" || server_report
cd "$home"
node "$here/node_modules/@modelcontextprotocol/conformance/dist/index.js" server --url "$url" \
  --expected-failures "$here/conformance-baseline.yml" || server_report
