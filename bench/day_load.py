#!/usr/bin/env python3
"""A day of an agent-heavy board on a running orrin_serve: ten lanes, and
CARDS cards added and removed again through the REST API, each on a kept
connection, as agents post notes and take them away when done.

    day_load.py PORT [CARDS]

Prints the seconds it took; the server's memory is read by the caller."""
import http.client
import json
import sys
import time

port = int(sys.argv[1])
cards = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
connection = http.client.HTTPConnection("127.0.0.1", port)


def call(method, path, body=None):
    headers = {"Content-Type": "application/json"} if body is not None else {}
    connection.request(method, path, json.dumps(body) if body is not None else None, headers)
    response = connection.getresponse()
    payload = response.read()
    if response.status >= 300:
        raise SystemExit(f"{method} {path}: {response.status} {payload[:200]!r}")
    return json.loads(payload) if payload else None


lanes = [call("POST", "/v1/sessions", {"project": f"day-{n % 3}", "name": f"agent-{n}"})["session"] for n in range(10)]
start = time.monotonic()
for n in range(cards):
    lane = lanes[n % len(lanes)]
    card = call("POST", "/v1/cards", {"session": lane, "kind": "note", "title": f"Step {n} is done",
                                      "words": "The tests pass; the branch is pushed."})["card"]
    call("DELETE", f"/v1/cards/{card}")
print(f"{time.monotonic() - start:.1f}")
