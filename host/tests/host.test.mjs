// The window host as a person meets it: Xvfb with a window manager (openbox)
// and a panel that takes part of the screen, the real marrowgate program,
// and either its board app on its own board server, or a test page that
// drives the window channel and reports back. Screenshots of the real window
// go to MARROWGATE_SHOTS.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';
import { Desktop, agentOf, eventually, skipWithoutDesktop, startServices } from './desktop.mjs';

const xWindow = process.env.MARROWGATE_X_WINDOW;
const xCapture = process.env.MARROWGATE_X_CAPTURE;
const xPress = process.env.MARROWGATE_X_PRESS;
const shots = process.env.MARROWGATE_SHOTS ?? path.resolve('host-screenshots');
fs.mkdirSync(shots, { recursive: true });
const here = path.dirname(new URL(import.meta.url).pathname);

// The test page's server: it hands the page the calls to make, one by one,
// and collects what the page reports.
class ChannelPage {
  constructor() {
    /** @type {any[]} */
    this.reports = [];
    /** @type {((asked: any) => void)[]} */
    this.waiting = [];
    /** @type {any[]} */
    this.calls = [];
    /** @type {http.Server} */
    this.server = http.createServer();
    this.url = '';
  }

  /** @param {import('node:test').TestContext} t */
  static async start(t) {
    const page = new ChannelPage();
    page.server.on('request', (request, response) => {
      if (request.url === '/next') {
        const give = (asked) => response.end(JSON.stringify(asked));
        page.calls.length ? give(page.calls.shift()) : page.waiting.push(give);
        return;
      }
      if (request.url === '/report') {
        let body = '';
        request.on('data', (chunk) => (body += chunk));
        request.on('end', () => {
          page.reports.push(JSON.parse(body));
          response.end();
        });
        return;
      }
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(fs.readFileSync(path.join(here, 'channel_page.html')));
    });
    await new Promise((done) => page.server.listen(0, '127.0.0.1', () => done(null)));
    t.after(() => page.server.close());
    page.url = `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (page.server.address()).port}/`;
    return page;
  }

  // The reply to one call, as the page received it.
  async call(method, args) {
    const asked = { method, args };
    this.waiting.length ? this.waiting.shift()(asked) : this.calls.push(asked);
    const seen = this.reports.length;
    return (await eventually(() => this.reports.slice(seen).find((r) => r.method === method), `the reply to ${method}`))
      .reply;
  }

  events() {
    return this.reports.filter((r) => r.event).map((r) => r.event);
  }
}

// The port the host's board server listens on, once it does.
const boardPort = async (host) =>
  (await eventually(() => /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(host.out), 'the board served'))[1];

// The board windows, once exactly one of them is shown.
const shownWindows = (desktop) =>
  eventually(
    async () => (await desktop.boardWindows()).filter((w) => w.shown).length === 1 && desktop.boardWindows(),
    'the window shown',
  );

test('the window docks at the right edge of the work area, its frame included, at scale 1 and 2', async (t) => {
  for (const screen of [
    {
      width: 1280,
      height: 800,
      panel: { edge: 'bottom', size: 32 },
      scale: 1,
      outer: { x: 860, y: 0, width: 420, height: 768 },
    },
    // openbox's frame is 25 pixels high: at scale 2 the window keeps a pixel
    // short of the work area's bottom rather than passing it.
    {
      width: 2560,
      height: 1600,
      panel: { edge: 'top', size: 48 },
      scale: 2,
      outer: { x: 1720, y: 48, width: 840, height: 1551 },
    },
  ]) {
    const desktop = await Desktop.start(t, screen);
    if (skipWithoutDesktop(t, desktop)) return;
    const host = desktop.host([], { GDK_SCALE: String(screen.scale) });
    const [window] = await eventually(
      async () => {
        const found = await desktop.boardWindows();
        return (
          found.length === 1 &&
          found[0].shown &&
          JSON.stringify(found[0].outer) === JSON.stringify(screen.outer) &&
          found
        );
      },
      `one window at ${JSON.stringify(screen.outer)}; last seen: ${JSON.stringify(await desktop.boardWindows())}`,
    ).catch(async (error) => {
      throw new Error(`${error.message}\n${JSON.stringify(await desktop.boardWindows())}\n${host.out}`);
    });
    assert.deepEqual(window.outer, screen.outer);
    desktop.stop();
  }
});

test('the window channel: every call and its reply, the close request, a second start, and quit', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const page = await ChannelPage.start(t);
  const host = desktop.host(['--traymode', 'plain words'], { MARROWGATE_HOST_TEST_PAGE: page.url });
  const given = await eventually(() => page.reports.find((r) => r.host), 'the page loaded in the host');
  assert.deepEqual(given.host, { arguments: ['--traymode', 'plain words'], channel: 'marrowgate/window' });
  // Not --tray: the host shows the window at the first frame.
  const [window] = await shownWindows(desktop);

  assert.deepEqual(await page.call('handle', null), [Number(window.id)]);
  assert.deepEqual(await page.call('docked', 1), ['argument', 'docked is true or false', null]);
  assert.deepEqual(await page.call('docked', 'yes'), ['argument', 'docked is true or false', null]);
  assert.deepEqual(await page.call('docked', false), [null]);
  assert.equal(await page.call('maximize', null), null);

  // The close button only tells the app, and the window goes out of sight.
  await desktop.x(xWindow, '--close', window.id);
  await eventually(
    () => page.events().some((e) => e.method === 'message' && e.args[0] === 0x10),
    'the close request told',
  );
  assert.deepEqual(
    page.events().find((e) => e.args?.[0] === 0x10),
    { method: 'message', args: [0x10, 0, 0] },
  );
  await eventually(async () => !(await desktop.boardWindows())[0].shown, 'the window put away');

  // A second start hands over and ends; the window comes back.
  const second = desktop.host([]);
  assert.equal(await second.exited, 0);
  await eventually(() => page.events().some((e) => e.args?.[0] === 0x8002), 'the hand-over told');
  assert.deepEqual(
    page.events().find((e) => e.args?.[0] === 0x8002),
    { method: 'message', args: [0x8002, 0, 0] },
  );
  const after = await eventually(async () => {
    const found = await desktop.boardWindows();
    return found[0].shown && found;
  }, 'the window shown again');
  assert.equal(after.length, 1, 'a second window was opened');

  assert.deepEqual(await page.call('quit', null), [null]);
  assert.equal(await host.exited, 0);
  // Its board server stopped as orrin_serve stops, not cut off.
  assert.match(host.out, /info server: stopped\n/);
});

test('--tray starts hidden, and a second start shows the window', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const page = await ChannelPage.start(t);
  desktop.host(['--tray'], { MARROWGATE_HOST_TEST_PAGE: page.url });
  await eventually(() => page.reports.find((r) => r.host), 'the page loaded in the host');
  await new Promise((done) => setTimeout(done, 500));
  const hidden = await desktop.boardWindows();
  assert.ok(
    hidden.every((w) => !w.shown),
    'the window was shown at start',
  );
  assert.equal(await desktop.host([]).exited, 0);
  await eventually(
    async () => (await desktop.boardWindows()).some((w) => w.shown),
    'the window shown by the hand-over',
  );
});

test("the board app is drawn inside, and an agent's question shows in the host's window", async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const host = desktop.host([]);
  const port = await boardPort(host);
  const [window] = await shownWindows(desktop);
  const mcp = agentOf(port);
  const { session } = await mcp('register', { project: 'Docs', name: 'Main' });
  // The colour of a lane that waits on the user, in the light theme.
  const waitingPixels = async (name) => {
    const [, , count] = (await desktop.x(xCapture, window.id, path.join(shots, `${name}.png`), 'B25E00'))
      .trim()
      .split(' ')
      .map(Number);
    return count;
  };
  await eventually(
    async () => (await waitingPixels('host-board-empty')) === 0,
    'the board drawn without a waiting lane',
  );
  await mcp('add_card', { session, kind: 'question', title: 'Ship the docs site now?', options: ['Ship', 'Wait'] });
  await eventually(async () => (await waitingPixels('host-board-question')) > 200, 'the question drawn in the window');
  // The window's title counts what waits on the user, as its taskbar entry shows it.
  await eventually(
    async () => (await desktop.x('xprop', '-id', window.id, '_NET_WM_NAME')).includes('"(1) Marrowgate"'),
    'the count in the title',
  );
});

test('an installation made from a checkout is offered its rebuild, never a release', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  fs.mkdirSync(path.join(desktop.home, 'bin'), { recursive: true });
  fs.writeFileSync(path.join(desktop.home, 'bin/checkout.txt'), '/src/marrowgate\n');
  const host = desktop.host([]);
  const port = await boardPort(host);
  const offered = await (await fetch(`http://127.0.0.1:${port}/app/api/release`)).json();
  assert.deepEqual(offered, { staged: null, can_install: true, checkout: '/src/marrowgate' });
});

test("a port taken by another store's board server is said in the window, never shown as the user's board", async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const other = fs.mkdtempSync(path.join(desktop.home, '..', 'other-store-'));
  t.after(() => fs.rmSync(other, { recursive: true, force: true }));
  const serve = spawn(path.join(process.env.MARROWGATE_BIN_DIR, 'orrin_serve'), ['--port', '0'], {
    env: { ...desktop.env, MARROWGATE_HOME: other },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  desktop.processes.push(serve);
  let served = '';
  serve.stdout.on('data', (chunk) => (served += chunk));
  const port = (
    await eventually(() => /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(served), 'the other board served')
  )[1];

  const host = desktop.host([], { MARROWGATE_PORT: port });
  await eventually(() => host.out.includes('the board cannot be served'), 'the window says why');
  assert.ok(
    host.out.includes(
      `Port ${port} is taken by another Marrowgate, which shows the board ${path.join(other, 'board.json')}, not yours`,
    ),
    host.out,
  );
  const [window] = await shownWindows(desktop);
  // The words, dark on the page: not the other store's board.
  const darkPixels = async () => {
    const [, , count] = (await desktop.x(xCapture, window.id, path.join(shots, 'host-port-taken.png'), '000000'))
      .trim()
      .split(' ')
      .map(Number);
    return count;
  };
  await eventually(async () => (await darkPixels()) > 50, 'the words drawn in the window');
});

test("a port taken by another user's program is said in the window, never adopted", async (t) => {
  if (process.getuid() !== 0) return t.skip('only root can run a program as another user here');
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  // Another user's program that answers as a board server of this user's
  // board would: it must not be asked, let alone shown.
  const script = `
    const http = require('node:http');
    const server = http.createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'application/json', 'x-marrowgate-board': process.argv[1] });
      response.end('{}');
    });
    server.listen(0, '127.0.0.1', () => console.log(server.address().port));`;
  const impostor = spawn(process.execPath, ['-e', script, path.join(desktop.home, 'board.json')], {
    uid: 65534,
    gid: 65534,
    cwd: '/',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  desktop.processes.push(impostor);
  let out = '';
  impostor.stdout.on('data', (chunk) => (out += chunk));
  const port = (await eventually(() => /(\d+)\n/.exec(out), "the other user's program listening"))[1];

  const host = desktop.host([], { MARROWGATE_PORT: port });
  await eventually(() => host.out.includes('the board cannot be served'), 'the window says why');
  assert.ok(host.out.includes(`Port ${port} is taken by a program of another user of this computer.`), host.out);
  assert.ok(!host.out.includes('the window uses it'), host.out);
});

// Settings as the app saves them.
const saveSettings = async (port, change) => {
  const saved = await fetch(`http://127.0.0.1:${port}/app/api/settings`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(change),
  });
  assert.equal(saved.status, 200, await saved.text());
};

test('a card that waits while the window is away is told in a notification, and a click shows it', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const services = await startServices(desktop);
  const env = services.env;
  const host = desktop.host(['--tray'], env);
  const port = await boardPort(host);
  const mcp = agentOf(port);
  const { session } = await mcp('register', { project: 'Docs', name: 'Main' });
  const quiet = (await mcp('register', { project: 'Docs', name: 'Quiet' })).session;
  await saveSettings(port, { muted_lanes: [quiet] });
  await new Promise((done) => setTimeout(done, 700)); // the host has looked at the board once
  await mcp('add_card', { session: quiet, kind: 'question', title: 'Muted?', options: ['Yes', 'No'] });
  // Each card is told on its adding, not on a later look: the times from
  // the agent's call to the notification.
  const took = [];
  let asked = Date.now();
  const { card } = await mcp('add_card', {
    session,
    kind: 'question',
    title: 'Ship <b>now</b>?',
    options: ['Yes', 'No'],
  });
  const line = await eventually(() => /^notify (\d+)\t(.*)$/m.exec(services.told()), 'a notification');
  took.push(Date.now() - asked);
  // The options are its buttons; no sound unless the user asked for one.
  assert.equal(line[2], 'Main\tShip &lt;b&gt;now&lt;/b&gt;?\tdefault,Show,option-0,Yes,option-1,No\tsilent');
  await new Promise((done) => setTimeout(done, 1000));
  assert.equal(
    services.told().match(/^notify /gm).length,
    1,
    `a muted lane was told, or a card twice:\n${services.told()}`,
  );

  // The tray icon wears the count (the muted lane's card not counted).
  const tray = async (count) => {
    const seen = services.told().length;
    services.tell('tray');
    const shown = await eventually(() => /^tray (.*)$/m.exec(services.told().slice(seen)), 'the tray icon read');
    const [icon, folder, label, title] = shown[1].split('\t');
    return { icon, folder, label, title, count };
  };
  const one = await eventually(async () => {
    const shown = await tray(1);
    return shown.icon === 'marrowgate-waiting-1' && shown;
  }, 'the count of 1 on the tray icon').catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await tray(1))}`);
  });
  assert.equal(one.label, '1');
  assert.equal(one.title, 'Marrowgate: 1 waiting on you');
  const picture = fs.readFileSync(path.join(one.folder, 'marrowgate-waiting-1.svg'), 'utf8');
  assert.match(picture, />1<\/text>\s*<\/svg>/);
  assert.equal(fs.statSync(one.folder).mode & 0o777, 0o700);

  // A card answered elsewhere (another window, a browser) asks nothing any
  // more: its notification is taken back.
  await saveSettings(port, { sound: true });
  await new Promise((done) => setTimeout(done, 700));
  asked = Date.now();
  const other = await mcp('add_card', { session, kind: 'question', title: 'Tag the release?', options: ['Yes', 'No'] });
  const second = await eventually(
    () => /^notify (\d+)\tMain\tTag the release\?\t.*\t(.*)$/m.exec(services.told()),
    'the second card told',
  );
  took.push(Date.now() - asked);
  assert.equal(second[2], 'message-new-instant', 'the sound the user asked for');
  const answered = await fetch(`http://127.0.0.1:${port}/app/api/acts`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ act: 'answer', card: other.card, option: 'Yes' }),
  });
  assert.equal(answered.status, 200, await answered.text());
  await eventually(() => new RegExp(`^close ${second[1]}$`, 'm').test(services.told()), 'the notification taken back');
  assert.doesNotMatch(services.told(), new RegExp(`^close ${line[1]}$`, 'm'));

  // A button of the notification answers its question.
  asked = Date.now();
  const deploy = await mcp('add_card', {
    session,
    kind: 'question',
    title: 'Deploy?',
    options: ['Staging', 'Production'],
  });
  const third = await eventually(() => /^notify (\d+)\tMain\tDeploy\?/m.exec(services.told()), 'the third card told');
  took.push(Date.now() - asked);
  assert.ok(
    took.every((ms) => ms < 300),
    `told after ${took.join(', ')} ms`,
  );
  services.tell(`action ${third[1]} option-1`);
  const state = async (id) => {
    const board = await (await fetch(`http://127.0.0.1:${port}/app/api/board`)).json();
    return board.board.cards.find((c) => c.id === id);
  };
  const chosen = await eventually(async () => {
    const found = await state(deploy.card);
    return found.status === 'answered' && found;
  }, 'the question answered from its notification');
  assert.equal(chosen.answer.option, 'Production');
  await eventually(
    () => new RegExp(`^close ${third[1]}$`, 'm').test(services.told()),
    'the answered notification taken back',
  );
  assert.equal((await tray(1)).label, '1', 'one card still waits');

  assert.ok((await desktop.boardWindows()).every((w) => !w.shown));
  services.tell(`click ${line[1]}`);
  const [window] = await eventually(async () => {
    const found = await desktop.boardWindows();
    return found.some((w) => w.shown) && found;
  }, 'the window shown by the click');
  // The card is in view and focused: drawn with its focus ring.
  const ring = async () => {
    const captured = await desktop.x(xCapture, window.id, path.join(shots, 'host-notification-clicked.png'), '3451D1');
    return Number(captured.trim().split(' ')[2]);
  };
  await eventually(async () => (await ring()) > 300, `the card ${card} focused`);

  // Started again in the tray (as at log-in), the window tells once what
  // still waits: nothing on the screen shows it.
  host.child.kill('SIGTERM');
  await host.exited;
  const told = services.told().length;
  const again = desktop.host(['--tray'], env);
  await eventually(() => /listening on http/.test(again.out), 'the board served again');
  await eventually(
    () => /^notify \d+\tMain\tShip/m.test(services.told().slice(told)),
    'the waiting card told at the start',
  );
  await new Promise((done) => setTimeout(done, 1500));
  const atStart = services
    .told()
    .slice(told)
    .match(/^notify .*$/gm);
  assert.equal(atStart.length, 1, atStart.join('\n'));
});

test('the window keeps its edge of the screen for it, or stays above other windows, as the settings say', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const host = desktop.host([]);
  const port = await boardPort(host);
  const [window] = await shownWindows(desktop);
  const workArea = async () =>
    /= (.*)/
      .exec(await desktop.x('xprop', '-root', '_NET_WORKAREA'))?.[1]
      .split(', ')
      .slice(0, 4)
      .map(Number)
      .join(' ');
  const above = async () =>
    (await desktop.x('xprop', '-id', window.id, '_NET_WM_STATE')).includes('_NET_WM_STATE_ABOVE');
  assert.equal(await workArea(), '0 0 1280 800');

  await saveSettings(port, { dock: 'beside' });
  // Other windows are kept beside it: the work area, which maximized
  // windows fill, leaves its 420 pixels out; it stays where it was.
  await eventually(async () => (await workArea()) === '0 0 860 800', 'the edge kept for the window');
  await new Promise((done) => setTimeout(done, 1200));
  const [kept] = await desktop.boardWindows();
  assert.deepEqual(kept.outer, { x: 860, y: 0, width: 420, height: 800 });
  assert.equal(await above(), false);

  await saveSettings(port, { dock: 'above' });
  await eventually(async () => (await workArea()) === '0 0 1280 800', 'the edge given back');
  await eventually(above, 'the window kept above');

  await saveSettings(port, { dock: 'plain' });
  await eventually(async () => !(await above()), 'the window as any other');
});

test('Ctrl+Shift+F12 captures the focused app before the window comes over it, and offers it to the app', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const page = await ChannelPage.start(t);
  const host = desktop.host(['--tray'], { MARROWGATE_HOST_TEST_PAGE: page.url });
  await eventually(() => page.reports.find((r) => r.host), 'the page loaded in the host');
  // The app the user works in, where the board docks: the window manager
  // gives it the focus.
  const app = spawn(xWindow, ['--title', 'Editor: notes.txt', '--color', '2E8B57', '--at', '1000', '200'], {
    env: desktop.env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  desktop.processes.push(app);
  let said = '';
  app.stdout.on('data', (chunk) => (said += chunk));
  const id = Number((await eventually(() => /ready (\d+)/.exec(said), 'the app shown'))[1]);
  await eventually(
    async () => Number(/# (0x[0-9a-f]+)/.exec(await desktop.x('xprop', '-root', '_NET_ACTIVE_WINDOW'))?.[1]) === id,
    'the app focused',
  );
  assert.ok((await desktop.boardWindows()).every((w) => !w.shown));

  await desktop.x(xPress, 'Control_L', 'Shift_L', 'F12');
  const offered = await eventually(
    () => page.events().find((e) => e.method === 'screenshot'),
    'the screenshot offered',
    10000,
  ).catch((error) => {
    throw new Error(`${error.message}\n${host.out}`);
  });
  assert.equal(offered.args.title, 'Editor: notes.txt');
  // A PNG of the app's window alone (200 by 100), taken before the board's
  // window was shown over where it stands.
  const png = Buffer.from(offered.args.png, 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [200, 100]);
  await eventually(async () => (await desktop.boardWindows()).some((w) => w.shown), 'the window shown to send it');

  // With the board itself focused there is nothing to capture: it says so.
  await eventually(async () => {
    const active = Number(/# (0x[0-9a-f]+)/.exec(await desktop.x('xprop', '-root', '_NET_ACTIVE_WINDOW'))?.[1]);
    return active !== id && active !== 0;
  }, 'the board focused');
  await desktop.x(xPress, 'Control_L', 'Shift_L', 'F12');
  const refused = await eventually(
    () => page.events().filter((e) => e.method === 'screenshot')[1],
    'the second press told',
  );
  assert.deepEqual(refused.args, { problem: 'Click the app to capture first, then press Ctrl+Shift+F12.' });
});

test('dark or light with the system, switching without a restart', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const services = await startServices(desktop, 1);
  desktop.host([], services.env);
  const [window] = await shownWindows(desktop);
  // The share of the window in the background colour of each theme.
  const share = async (name, color) => {
    const [width, height, count] = (await desktop.x(xCapture, window.id, path.join(shots, `${name}.png`), color))
      .trim()
      .split(' ')
      .map(Number);
    return count / (width * height);
  };
  await eventually(async () => (await share('host-dark', '17181C')) > 0.5, 'the board drawn dark');
  services.tell('scheme 2');
  await eventually(async () => (await share('host-light', 'F6F6F8')) > 0.5, 'the board drawn light after the change');
});
