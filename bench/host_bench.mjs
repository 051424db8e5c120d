// The window host on a 200 KB board beside a bare GTK and WebKit window
// loading a blank page (the floor), under Xvfb with openbox:
//   node bench/host_bench.mjs BUILD_FOLDER [RUNS]
// The two are started in alternated rounds. Prints the time from the start
// of the process to its window on the screen (the host shows it at the
// board's first frame), and the private memory (USS: what the processes
// hold that no other process shares) of all the processes of each, WebKit's
// own included, after ten seconds idle; each as minimum, median and maximum
// over the rounds, and the host's memory above the floor round by round.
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
// Private memory: the clean and dirty pages no other process maps.
const ussKB = (pid) =>
  descendants(pid).reduce((sum, each) => {
    try {
      const rollup = fs.readFileSync(`/proc/${each}/smaps_rollup`, "utf8");
      const of = (name) =>
        Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
      return sum + of("Private_Clean") + of("Private_Dirty");
    } catch {
      return sum;
    }
  }, 0);

// One start: the time to the window on the screen, and the memory after
// ten seconds idle.
async function startOnce(program, args, title) {
  const started = performance.now();
  const child = spawn(program, args, { env, stdio: "ignore" });
  while (!shown(title)) await sleep(5);
  const time = performance.now() - started;
  await sleep(10000);
  const memory = ussKB(child.pid);
  child.kill();
  await new Promise((done) => child.on("exit", done));
  await sleep(300);
  return { time, memory };
}

const spread = (values, digits = 0) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `min ${sorted[0].toFixed(digits)}, median ${median(sorted).toFixed(digits)}, max ${sorted.at(-1).toFixed(digits)}`;
};

const host = [];
const floor = [];
for (let round = 0; round < runs; round += 1) {
  host.push(
    await startOnce(
      path.join(build, "src/marrowgate"),
      [],
      '"Marrowgate": \\("marrowgate" "MARROWGATE_WINDOW"\\)',
    ),
  );
  floor.push(
    await startOnce(
      path.join(build, "bench/bare_webkit_window"),
      ["about:blank"],
      '"Bare WebKit window"',
    ),
  );
}
const mb = (kb) => kb / 1024;
console.log(`board: ${boardKB} KB; ${runs} alternated rounds`);
console.log(
  `start to the window on the screen (ms): marrowgate ${spread(host.map((r) => r.time))}; bare WebKit window ${spread(floor.map((r) => r.time))}`,
);
console.log(
  `private memory after 10 s idle, all processes (MB): marrowgate ${spread(
    host.map((r) => mb(r.memory)),
    1,
  )}; bare WebKit window ${spread(
    floor.map((r) => mb(r.memory)),
    1,
  )}`,
);
console.log(
  `marrowgate above the bare window, round by round (MB): ${spread(
    host.map((r, i) => mb(r.memory - floor[i].memory)),
    1,
  )}`,
);

wm.kill();
xvfb.kill();
fs.rmSync(home, { recursive: true, force: true });
