// The layer check over the real tree, and over a copy with an include that
// points upward: the first passes, the second fails and names the include.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../..",
);
const script = path.join(root, "scripts/check-layers.mjs");

test("the tree keeps its layers", () => {
  execFileSync(process.execPath, [script, root], { stdio: "pipe" });
});

test("an include that points upward fails the check, named", (t) => {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "marrowgate-layers-"));
  t.after(() => fs.rmSync(copy, { recursive: true, force: true }));
  for (const folder of ["docs", "src"])
    fs.cpSync(path.join(root, folder), path.join(copy, folder), {
      recursive: true,
    });
  const planted = path.join(copy, "src/core/board/card.cpp");
  fs.writeFileSync(
    planted,
    `#include "server/http_listener.h"\n${fs.readFileSync(planted, "utf8")}`,
  );
  const run = spawnSync(process.execPath, [script, copy], { encoding: "utf8" });
  assert.equal(run.status, 1, run.stderr);
  assert.match(
    run.stderr,
    /^src\/core\/board\/card\.cpp:1: includes server\/http_listener\.h, but core\/board may use only: /m,
  );
});
