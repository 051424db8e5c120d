// The window host on a 200 KB board beside a bare GTK and WebKit window
// loading a blank page (the floor), under Xvfb with openbox:
//   node bench/host_bench.mjs BUILD_FOLDER [RUNS]
// Prints the time from the start of the process to its window on the screen
// (the host shows it at the board's first frame), and the memory of all the
// processes of each (proportional set size, WebKit's own processes included)
// after ten seconds idle.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const build = path.resolve(process.argv[2] ?? "build-test");
const runs = Number(process.argv[3] ?? 7);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = fs.mkdtempSync(path.join(os.tmpdir(), "marrowgate-host-bench-"));
const runtime = path.join(home, "runtime");
fs.mkdirSync(runtime, { mode: 0o700 });
const xvfb = spawn(
  "Xvfb",
  ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
  { stdio: ["ignore", "ignore", "ignore", "pipe"] },
);
const display = `:${await new Promise((resolve) => xvfb.stdio[3].once("data", (chunk) => resolve(String(chunk).trim())))}`;
const env = {
  ...process.env,
  DISPLAY: display,
  XDG_RUNTIME_DIR: runtime,
  MARROWGATE_HOME: home,
  MARROWGATE_PORT: "0",
};
delete env.DBUS_SESSION_BUS_ADDRESS;
const wm = spawn("openbox", [], { env, stdio: "ignore" });
await sleep(1000);

// The board: about 200 KB, made through the agents' own routes.
const maker = spawn(path.join(build, "src/orrin_serve"), ["--port", "0"], {
  env,
  stdio: ["ignore", "pipe", "ignore"],
});
const port = await new Promise((resolve) => {
  let out = "";
  maker.stdout.on("data", (chunk) => {
    out += chunk;
    const found = /127\.0\.0\.1:(\d+)/.exec(out);
    if (found) resolve(found[1]);
  });
});
const post = (route, body) =>
  fetch(`http://127.0.0.1:${port}/v1/${route}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  }).then((r) => r.json());
const sessions = [];
for (let s = 0; s < 30; s += 1)
  sessions.push(
    (
      await post("sessions", {
        project: `Project ${s % 6}`,
        name: `Session ${s}`,
      })
    ).session,
  );
while (fs.statSync(path.join(home, "board.json")).size < 200 * 1024) {
  const session = sessions[Math.floor(Math.random() * sessions.length)];
  await post("cards", {
    session,
    kind: "question",
    title: "Ship the docs site now?",
    words: "The build is green and the preview looks right.",
    options: ["Ship: merge and publish", "Wait: keep it in review"],
  });
  await post("work", {
    session,
    title: "Run the test suite",
    subtask: "step 2 of 5",
    eta_seconds: 600,
  });
}
maker.kill();
const boardKB = Math.round(
  fs.statSync(path.join(home, "board.json")).size / 1024,
);

// Whether a window whose line in the window tree matches is on the screen.
const shown = (line) => {
  try {
    const tree = execFileSync("xwininfo", ["-root", "-tree"], {
      env,
    }).toString();
    const ids = [
      ...tree.matchAll(new RegExp(`(0x[0-9a-f]+) ${line}`, "g")),
    ].map((found) => found[1]);
    return ids.some((id) =>
      execFileSync("xwininfo", ["-id", id], { env })
        .toString()
        .includes("IsViewable"),
    );
  } catch {
    return false;
  }
};
const descendants = (pid) => {
  const parents = new Map();
  for (const entry of fs
    .readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(
        Number(entry),
        Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]),
      );
    } catch {}
  }
  const tree = [pid];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [child, parent] of parents) {
      if (tree.includes(parent) && !tree.includes(child)) {
        tree.push(child);
        grew = true;
      }
    }
  }
  return tree;
};
const pssKB = (pid) =>
  descendants(pid).reduce((sum, each) => {
    try {
      return (
        sum +
        Number(
          /^Pss:\s+(\d+)/m.exec(
            fs.readFileSync(`/proc/${each}/smaps_rollup`, "utf8"),
          )[1],
        )
      );
    } catch {
      return sum;
    }
  }, 0);

async function measure(program, args, title) {
  const times = [];
  let memory = 0;
  for (let run = 0; run < runs; run += 1) {
    const started = performance.now();
    const child = spawn(program, args, { env, stdio: "ignore" });
    while (!shown(title)) await sleep(5);
    times.push(performance.now() - started);
    if (run === runs - 1) {
      await sleep(10000);
      memory = pssKB(child.pid);
    }
    child.kill();
    await new Promise((done) => child.on("exit", done));
    await sleep(300);
  }
  return { first: median(times), memory };
}

const host = await measure(
  path.join(build, "src/marrowgate"),
  [],
  '"Marrowgate": \\("marrowgate" "MARROWGATE_WINDOW"\\)',
);
const floor = await measure(
  path.join(build, "bench/bare_webkit_window"),
  ["about:blank"],
  '"Bare WebKit window"',
);
console.log(`board: ${boardKB} KB; medians of ${runs} starts`);
console.log(
  `start to the window on the screen: marrowgate ${host.first.toFixed(0)} ms, bare WebKit window ${floor.first.toFixed(0)} ms (${(host.first / floor.first).toFixed(2)} times)`,
);
console.log(
  `memory after 10 s idle, all processes: marrowgate ${(host.memory / 1024).toFixed(1)} MB, bare WebKit window ${(floor.memory / 1024).toFixed(1)} MB (${((host.memory - floor.memory) / 1024).toFixed(1)} MB above)`,
);

wm.kill();
xvfb.kill();
fs.rmSync(home, { recursive: true, force: true });
