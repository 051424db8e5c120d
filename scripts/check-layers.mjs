// Checks the layers docs/architecture.md states: each folder of src (and the
// window host) includes only from the folders its "may use" column names,
// and from what those may use in turn.
//   node scripts/check-layers.mjs [ROOT]
// Prints each include that reaches outside its folder's layers and exits 1
// when there is one.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(
  process.argv[2] ??
    path.join(path.dirname(fileURLToPath(import.meta.url)), ".."),
);

// The folders whose includes are checked, by the name an include path
// starts with (src's folders), most specific first.
const folders = [
  "core/base",
  "core/board",
  "core/store",
  "core/release",
  "cli/common",
  "cli/orrin",
  "cli",
  "util",
  "platform",
  "quiet",
  "claude",
  "install",
  "board_server",
  "service",
  "server",
];
// What the table's words name.
const named = {
  base: ["core/base"],
  board: ["core/board"],
  core: ["core/base", "core/board", "core/store", "core/release"],
  app: ["app"],
};
const namesOf = (word) => named[word] ?? (folders.includes(word) ? [word] : []);

// The table: `folder` | what it holds | what it may use.
const table = fs.readFileSync(path.join(root, "docs/architecture.md"), "utf8");
const uses = new Map();
for (const row of table.split("\n")) {
  const cells = row.split("|").map((cell) => cell.trim());
  const folder = /^`(src\/[^`]+|host)`$/.exec(cells[1] ?? "")?.[1];
  if (!folder || cells.length < 4) continue;
  // The words before any parenthesis or ";" (libraries come after it).
  const listed = cells[3]
    .split(";")[0]
    .replace(/\([^)]*\)/g, "")
    .split(",")
    .map((word) => word.trim())
    .filter(Boolean);
  uses.set(folder.replace(/^src\//, ""), listed.flatMap(namesOf));
}
if (uses.size === 0) {
  console.error("check-layers: no layer table found in docs/architecture.md");
  process.exit(1);
}

// What a folder may use, its layers' layers included.
function reach(folder, seen = new Set()) {
  for (const next of uses.get(folder) ?? []) {
    if (seen.has(next)) continue;
    seen.add(next);
    reach(next, seen);
  }
  return seen;
}

const folderOfInclude = (include) =>
  include === "built_in_app.h"
    ? "app"
    : folders.find((f) => include.startsWith(`${f}/`));

function* sources(folder) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const file = path.join(folder, entry.name);
    if (entry.isDirectory()) yield* sources(file);
    else if (/\.(cpp|h)$/.test(entry.name)) yield file;
  }
}

let faults = 0;
for (const folder of uses.keys()) {
  const base =
    folder === "host"
      ? path.join(root, "host")
      : path.join(root, "src", folder);
  if (!fs.existsSync(base)) continue;
  const allowed = reach(folder);
  for (const file of sources(base)) {
    const relative = path.relative(root, file);
    // A file of a folder below is that folder's own.
    const own = folders.find((f) => relative.startsWith(`src/${f}/`));
    if (folder !== "host" && own !== folder) continue;
    if (folder === "host" && relative.startsWith("host/tests/")) continue;
    const lines = fs.readFileSync(file, "utf8").split("\n");
    lines.forEach((line, index) => {
      const include = /^#include "([^"]+)"/.exec(line)?.[1];
      const target = include && folderOfInclude(include);
      if (!target || target === folder || allowed.has(target)) return;
      console.error(
        `${relative}:${index + 1}: includes ${include}, but ${folder} may use only: ${[...allowed].join(", ") || "nothing of src"}`,
      );
      faults += 1;
    });
  }
}
if (faults > 0) {
  console.error(
    `check-layers: ${faults} include(s) reach outside their layers (docs/architecture.md).`,
  );
  process.exit(1);
}
