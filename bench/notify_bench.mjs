// The time from an agent's add_card of a question to the window host's
// desktop notification of it, under Xvfb with openbox and the tests'
// stand-in for the desktop's notification service on a private bus:
//   node bench/notify_bench.mjs BUILD_FOLDER [CARDS]
// Each question is answered from the app's route once told, so that the
// next one is the only card waiting; prints the minimum, median and maximum
// over the cards.
import path from "node:path";

const build = path.resolve(process.argv[2] ?? "build-test");
const cards = Number(process.argv[3] ?? 20);
process.env.MARROWGATE_BIN_DIR = path.join(build, "src");
process.env.MARROWGATE_X_WINDOW = path.join(build, "tests/x_window");
process.env.MARROWGATE_DESKTOP_SERVICES = path.join(
  build,
  "tests/desktop_services",
);
const { Desktop, agentOf, eventually, startServices } = await import(
  "../host/tests/desktop.mjs"
);

// Waits for the check to hold, looking every millisecond: the figures are
// a few milliseconds, where the tests' own look every 25 ms.
const soon = async (
  /** @type {() => boolean} */ check,
  /** @type {string} */ what,
) => {
  const until = performance.now() + 10000;
  while (!check()) {
    if (performance.now() > until) throw new Error(`Not within 10 s: ${what}`);
    await new Promise((done) => setTimeout(done, 1));
  }
};

/** @type {(() => void)[]} */
const cleanups = [];
const context = /** @type {import('node:test').TestContext} */ (
  /** @type {unknown} */ ({
    after: (/** @type {() => void} */ done) => cleanups.push(done),
  })
);
try {
  const desktop = await Desktop.start(context);
  if (!desktop) throw new Error("No X server could be started here.");
  const services = await startServices(desktop);
  const host = desktop.host(["--tray"], services.env);
  const port = (
    await eventually(
      () => /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(host.out),
      "the board served",
    )
  )[1];
  const mcp = agentOf(port);
  const { session } = await mcp("register", { project: "Bench", name: "Main" });
  await new Promise((done) => setTimeout(done, 1000)); // the host has looked at the board once
  const took = [];
  for (let n = 0; n < cards; n += 1) {
    const before = (services.told().match(/^notify /gm) ?? []).length;
    const asked = performance.now();
    const { card } = await mcp("add_card", {
      session,
      kind: "question",
      title: `Step ${n}?`,
      options: ["Yes", "No"],
    });
    await soon(
      () => (services.told().match(/^notify /gm) ?? []).length > before,
      `question ${n} told`,
    );
    took.push(performance.now() - asked);
    const answered = await fetch(`http://127.0.0.1:${port}/app/api/acts`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ act: "answer", card, option: "Yes" }),
    });
    if (answered.status !== 200)
      throw new Error(`answering ${card}: ${answered.status}`);
    await new Promise((done) => setTimeout(done, 300));
  }
  took.sort((a, b) => a - b);
  const at = (/** @type {number} */ share) =>
    took[Math.min(took.length - 1, Math.floor(share * took.length))];
  console.log(
    `add_card to the desktop notification, ${cards} questions (ms): min ${took[0].toFixed(1)}  median ${at(0.5).toFixed(1)}  max ${took[took.length - 1].toFixed(1)}`,
  );
} finally {
  for (const done of cleanups) done();
}
