// The board app on a large board in a real browser, beside a plain HTML page
// of the same board (the floor: no script, drawn by the browser alone).
//   node bench/app_bench.mjs BIN_DIR [RUNS]
// BIN_DIR holds the built programs (build-test/src); the app's packages must
// be installed (npm ci in app). Prints: navigation to the board drawn, a
// change written to the disk to the window showing it with the page's
// longest task meanwhile, and the script's size. The app and the plain page
// alternate run by run.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(
  path.join(here, "../app/node_modules/playwright-core/index.mjs")
);
const binDir = path.resolve(process.argv[2] ?? "build-test/src");
const runs = Number(process.argv[3] ?? 7);
// MARROWGATE_CPU_SLOWDOWN=N runs the page's processor N times slower
// (chromium's own throttling), to stand in for a slower machine.
const slowdown = Number(process.env.MARROWGATE_CPU_SLOWDOWN ?? 1);
async function slowed(page) {
  if (slowdown <= 1) return;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
}
const sessions = 75,
  cards = 300,
  work = 1000;

const home = fs.mkdtempSync(path.join(os.tmpdir(), "marrowgate-app-bench-"));
const server = spawn(path.join(binDir, "orrin_serve"), ["--port", "0"], {
  env: { ...process.env, MARROWGATE_HOME: home },
  stdio: ["ignore", "pipe", "inherit"],
});
const port = await new Promise((resolve) => {
  let out = "";
  server.stdout.on("data", (chunk) => {
    out += chunk;
    const found = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
    if (found) resolve(Number(found[1]));
  });
});
const url = `http://127.0.0.1:${port}`;
const post = async (route, body) => {
  const response = await fetch(`${url}/v1/${route}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${route}: ${await response.text()}`);
  return response.json();
};

// The board, made through the agents' own routes.
const ids = [];
for (let s = 0; s < sessions; s += 1) {
  ids.push(
    (
      await post("sessions", {
        project: `Project ${s % 15}`,
        name: `Session ${s}`,
      })
    ).session,
  );
}
for (let c = 0; c < cards; c += 1) {
  const session = ids[c % sessions];
  const kind = ["question", "launch", "note", "info"][c % 4];
  await post("cards", {
    session,
    kind,
    title: `Card ${c}: ${"a title of ordinary length ".repeat(2)}`,
    words: "A few lines of words under the title, as agents write them.",
    options: kind === "question" ? ["Yes: go ahead", "No: hold"] : undefined,
    command: kind === "launch" ? "npm test" : undefined,
    flair: ["Opus"],
  });
}
for (let w = 0; w < work; w += 1) {
  const session = ids[w % sessions];
  if (w % 3 === 0)
    await post("work", {
      session,
      title: `Work ${w}`,
      subtask: "step 2 of 5",
      eta_seconds: 600,
    });
  else
    await post("work", {
      session,
      title: `Work ${w}`,
      queued: true,
      duration_seconds: 300,
    });
}
const boardFile = path.join(home, "board.json");
const boardBytes = fs.statSync(boardFile).size;

// The floor: the same board as a plain page, served from memory.
const board = JSON.parse(fs.readFileSync(boardFile, "utf8"));
const escape = (text) =>
  String(text).replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
let plain = '<!doctype html><meta charset="utf-8"><title>Board</title><body>';
for (const session of board.sessions) {
  plain += `<section><h2>${escape(session.name)}</h2>`;
  for (const card of board.cards.filter((c) => c.from === session.id)) {
    plain += `<article><h3>${escape(card.title)}</h3><p>${escape(card.words)}</p>`;
    for (const option of card.options ?? [])
      plain += `<button>${escape(option.label)}</button>`;
    plain += "</article>";
  }
  for (const item of board.work.filter((w) => w.session === session.id)) {
    plain += `<div><b>${escape(item.title)}</b><progress value="${item.progress}"></progress></div>`;
  }
  plain += "</section>";
}
plain += '<p id="drawn">end</p></body>';
const floor = http.createServer((_, response) => {
  response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
  response.end(plain);
});
await new Promise((done) => floor.listen(0, "127.0.0.1", done));
const floorUrl = `http://127.0.0.1:${floor.address().port}/`;

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox"],
});
const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// Minimum / median / maximum of the runs, in whole milliseconds.
const spread = (values) =>
  `${Math.min(...values).toFixed(0)} / ${median(values).toFixed(0)} / ${Math.max(...values).toFixed(0)} ms`;

// From navigation to the first screen drawn (the first lanes) and to the
// whole board in the page, on the page's own clock (from its navigation
// start to the frame that shows it), so that the driver's own delays do not
// count.
async function drawn(target, first, every, count) {
  const page = await browser.newPage({ viewport: { width: 420, height: 900 } });
  await slowed(page);
  await page.addInitScript(
    ([firstSelector, everySelector, needed]) => {
      const times = {};
      window.drawnTimes = times;
      const look = () => {
        if (
          times.screen === undefined &&
          document.querySelectorAll(firstSelector).length >= 4
        ) {
          times.screen = -1;
          requestAnimationFrame((frame) => (times.screen = frame));
        }
        if (
          times.whole === undefined &&
          document.querySelectorAll(everySelector).length >= needed
        ) {
          times.whole = -1;
          requestAnimationFrame((frame) => (times.whole = frame));
        }
      };
      new MutationObserver(look).observe(document, {
        childList: true,
        subtree: true,
      });
    },
    [first, every, count],
  );
  await page.goto(target, { waitUntil: "commit" });
  await page.waitForFunction(() => window.drawnTimes?.whole > 0, null, {
    polling: 100,
  });
  const times = await page.evaluate(() => window.drawnTimes);
  await page.close();
  return [times.screen, times.whole];
}

const appScreen = [],
  appWhole = [],
  floorScreen = [],
  floorWhole = [],
  changeShown = [];
for (let run = 0; run < runs; run += 1) {
  const [screen, whole] = await drawn(
    `${url}/app/`,
    "[data-card]",
    "[data-card]",
    cards,
  );
  appScreen.push(screen);
  appWhole.push(whole);
  const [plainScreen, plainWhole] = await drawn(
    floorUrl,
    "article",
    "article",
    cards,
  );
  floorScreen.push(plainScreen);
  floorWhole.push(plainWhole);
}

// A change as another writer makes it: a card retitled, the file replaced.
// The page's long tasks (over 50 ms) are watched while it shows each one.
const page = await browser.newPage({ viewport: { width: 420, height: 900 } });
await slowed(page);
await page.addInitScript(() => {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.longTasks.push(entry.duration);
  }).observe({ type: "longtask", buffered: true });
});
await page.goto(`${url}/app/`);
await page.waitForFunction(
  (n) => document.querySelectorAll("[data-card]").length >= n,
  cards,
);
await page.waitForTimeout(1000);
const longestTask = [];
for (let run = 0; run < runs; run += 1) {
  await page.evaluate(() => (window.longTasks.length = 0));
  const changed = JSON.parse(fs.readFileSync(boardFile, "utf8"));
  const title = `Changed ${run}`;
  changed.cards[0].title = title;
  fs.writeFileSync(`${boardFile}.bench`, JSON.stringify(changed, null, 1));
  const shown = page.waitForFunction(
    (t) => document.body.textContent.includes(t),
    title,
    { polling: "raf" },
  );
  const started = performance.now();
  fs.renameSync(`${boardFile}.bench`, boardFile);
  await shown;
  changeShown.push(performance.now() - started);
  await page.waitForTimeout(300);
  longestTask.push(await page.evaluate(() => Math.max(0, ...window.longTasks)));
}

const script = execFileSync("curl", ["-s", `${url}/app/app.js`]);
const style = execFileSync("curl", ["-s", `${url}/app/app.css`]);
console.log(
  `board: ${sessions} sessions, ${cards} cards, ${work} work items, ${(boardBytes / 1024).toFixed(0)} KB; min / median / max of ${runs} runs${slowdown > 1 ? `; the page's processor ${slowdown} times slower` : ""}`,
);
console.log(
  `navigation to the first screen drawn: app ${spread(appScreen)}, plain HTML page ${spread(floorScreen)}`,
);
console.log(
  `navigation to the whole board in the page: app ${spread(appWhole)}, plain HTML page ${spread(floorWhole)}`,
);
console.log(
  `a change on disk to the window showing it: ${spread(changeShown)}`,
);
console.log(
  `the longest task of the page while it shows a change (0: none over 50 ms): ${spread(longestTask)}`,
);
console.log(
  `script: ${(script.length / 1024).toFixed(1)} KB, ${(zlib.gzipSync(script).length / 1024).toFixed(1)} KB compressed; style ${(zlib.gzipSync(style).length / 1024).toFixed(1)} KB compressed`,
);

await browser.close();
floor.close();
const serverEnded = new Promise((resolve) => server.once("exit", resolve));
server.kill("SIGTERM");
await serverEnded; // its last log line goes into the store on the way out
fs.rmSync(home, { recursive: true, force: true });
