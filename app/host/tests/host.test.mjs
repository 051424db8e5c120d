// The window host as a person meets it: Xvfb with a window manager (openbox)
// and a panel that takes part of the screen, the real marrowgate program,
// and either its board app on its own board server, or a test page that
// drives the window channel and reports back. Screenshots of the real window
// go to MARROWGATE_SHOTS.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { eventually as eventuallyWithin } from '../../tests/board_server.mjs';

const run = promisify(execFile);
const binDir = process.env.MARROWGATE_BIN_DIR;
const xWindow = process.env.MARROWGATE_X_WINDOW;
const xCapture = process.env.MARROWGATE_X_CAPTURE;
const desktopServices = process.env.MARROWGATE_DESKTOP_SERVICES;
const shots = process.env.MARROWGATE_SHOTS ?? path.resolve('host-screenshots');
fs.mkdirSync(shots, { recursive: true });
const here = path.dirname(new URL(import.meta.url).pathname);

// A window and its web view take longer to come than a page in a browser.
const eventually = (check, what, limitMs = 10000) => eventuallyWithin(check, what, limitMs);

// An X server with openbox and, when asked, a panel along one edge.
class Desktop {
  static async start(t, { width = 1280, height = 800, panel } = {}) {
    const desktop = new Desktop();
    t.after(() => desktop.stop());
    desktop.home = fs.mkdtempSync(path.join(os.tmpdir(), 'marrowgate-host-'));
    desktop.runtime = path.join(desktop.home, 'runtime');
    fs.mkdirSync(desktop.runtime, { mode: 0o700 });
    desktop.processes = [];
    // An X server or window manager that ends while starting is started
    // again: openbox was once seen to end with 1, the code Xlib ends a
    // program with when its X server goes away, while the browser tests
    // started their own X server beside these.
    for (let tries = 1; ; tries += 1) {
      const ended = await desktop.startX(width, height);
      if (ended === null) return null;
      if (!ended) break;
      if (tries === 3) throw new Error(ended);
    }
    if (panel) {
      // The work area of the current desktop leaves the panel out. A panel
      // mapped while openbox still starts is not taken as one: it is shown
      // again until it is.
      const expected = panel.edge === 'top' ? [0, panel.size, width, height - panel.size] : [0, 0, width, height - panel.size];
      const workArea = async () => /= (.*)/.exec(await desktop.x('xprop', '-root', '_NET_WORKAREA'))?.[1].split(', ').slice(0, 4).map(Number);
      for (let tries = 1; ; tries += 1) {
        const strut = spawn(xWindow, ['--title', 'panel', '--strut', panel.edge, String(panel.size)], {
          env: desktop.env,
          stdio: ['pipe', 'pipe', 'inherit'],
        });
        desktop.processes.push(strut);
        const reserved = await eventually(async () => JSON.stringify(await workArea()) === JSON.stringify(expected), 'the panel', 3000).catch(() => false);
        if (reserved) break;
        strut.kill();
        if (tries === 5) throw new Error(`The work area stays ${JSON.stringify(await workArea())} with the panel shown ${tries} times.`);
      }
    }
    return desktop;
  }

  // Xvfb and openbox; what ended them when they do not come up, or null
  // where no X server can be started at all.
  async startX(width, height) {
    const server = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', `${width}x${height}x24`], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    this.processes.push(server);
    const said = { Xvfb: '', openbox: '' };
    const ended = [];
    const watch = (child, name) => {
      child.stderr.on('data', (chunk) => (said[name] += chunk));
      // 'close' comes after the last of its output.
      child.on('close', (code, signal) => ended.push(`${name} ended (${code ?? signal}): ${said[name]}`));
    };
    watch(server, 'Xvfb');
    const number = await new Promise((resolve) => {
      let out = '';
      server.on('exit', () => resolve(null));
      server.stdio[3].on('data', (chunk) => {
        out += chunk;
        if (out.includes('\n')) resolve(out.trim());
      });
    });
    if (!number) return null;
    this.display = `:${number}`;
    this.env = { ...process.env, DISPLAY: this.display, XDG_RUNTIME_DIR: this.runtime, MARROWGATE_HOME: this.home };
    delete this.env.WAYLAND_DISPLAY;
    delete this.env.DBUS_SESSION_BUS_ADDRESS;
    const wm = spawn('openbox', ['--sm-disable'], { env: this.env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.processes.push(wm);
    watch(wm, 'openbox');
    // openbox's first start on a fresh machine (its fonts, its theme) can take a while.
    const running = await eventually(async () => {
      if (ended.length) throw new Error(ended.join('\n'));
      return (await this.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')).includes('window id');
    }, 'openbox running', 30000).catch((error) => error);
    if (running === true) return false;
    for (const child of [wm, server]) child.kill('SIGKILL');
    // Their last words, when they ended themselves.
    await new Promise((resolve) => setTimeout(resolve, 200));
    return ended.length ? ended.join('\n') : running.message;
  }

  async x(program, ...args) {
    return (await run(program, args, { env: this.env })).stdout;
  }

  // Starts marrowgate; its output is kept, its exit awaited with exited.
  host(args = [], extraEnv = {}) {
    const child = spawn(path.join(binDir, 'marrowgate'), args, {
      env: { ...this.env, MARROWGATE_PORT: '0', ...extraEnv },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.processes.push(child);
    const host = { child, out: '' };
    child.stdout.on('data', (chunk) => (host.out += chunk));
    child.stderr.on('data', (chunk) => (host.out += chunk));
    host.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    return host;
  }

  // The board windows: id, whether shown, and the outer rectangle of the
  // frame in physical pixels.
  async boardWindows() {
    const tree = await this.x('xwininfo', '-root', '-tree');
    const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "Marrowgate": \("marrowgate" "MARROWGATE_WINDOW"\)/gm)].map((m) => m[1]);
    // A window that went away meanwhile is left out.
    const found = await Promise.all(
      ids.map(async (id) => {
        const info = await this.x('xwininfo', '-id', id).catch(() => null);
        if (!info) return null;
        const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
        const extents = /= (\d+), (\d+), (\d+), (\d+)/.exec(await this.x('xprop', '-id', id, '_NET_FRAME_EXTENTS').catch(() => ''));
        const [left, right, top, bottom] = extents ? extents.slice(1).map(Number) : [0, 0, 0, 0];
        return {
          id,
          shown: info.includes('IsViewable'),
          outer: {
            x: field('Absolute upper-left X') - left,
            y: field('Absolute upper-left Y') - top,
            width: field('Width') + left + right,
            height: field('Height') + top + bottom,
          },
        };
      }),
    );
    return found.filter(Boolean);
  }

  stop() {
    for (const child of this.processes.reverse()) child.kill('SIGKILL');
    fs.rmSync(this.home, { recursive: true, force: true });
  }
}

// The test page's server: it hands the page the calls to make, one by one,
// and collects what the page reports.
class ChannelPage {
  static async start(t) {
    const page = new ChannelPage();
    page.reports = [];
    page.waiting = [];
    page.calls = [];
    page.server = http.createServer((request, response) => {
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
    await new Promise((done) => page.server.listen(0, '127.0.0.1', done));
    t.after(() => page.server.close());
    page.url = `http://127.0.0.1:${page.server.address().port}/`;
    return page;
  }

  // The reply to one call, as the page received it.
  async call(method, args) {
    const asked = { method, args };
    this.waiting.length ? this.waiting.shift()(asked) : this.calls.push(asked);
    const seen = this.reports.length;
    return (await eventually(() => this.reports.slice(seen).find((r) => r.method === method), `the reply to ${method}`)).reply;
  }

  events() {
    return this.reports.filter((r) => r.event).map((r) => r.event);
  }
}

// An agent's MCP tool calls to the board server at the port.
const agentOf = (port) => async (name, args) => {
  const response = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name, arguments: args } }),
  });
  return JSON.parse((await response.json()).result.content[0].text);
};

// A private session bus with the stand-ins for the desktop's notification
// service and settings portal on it.
async function startServices(desktop, scheme = 0) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  desktop.processes.push(bus);
  const address = await new Promise((resolve) => {
    let out = '';
    bus.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.trim());
    });
  });
  const env = { DBUS_SESSION_BUS_ADDRESS: address };
  const service = spawn(desktopServices, ['--color-scheme', String(scheme)], {
    env: { ...desktop.env, ...env },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  desktop.processes.push(service);
  let out = '';
  service.stdout.on('data', (chunk) => (out += chunk));
  await eventually(() => out.includes('ready'), 'the desktop services on the bus');
  return { env, told: () => out, tell: (line) => service.stdin.write(`${line}\n`) };
}

const skipWithoutDesktop = (t, desktop) => {
  if (!desktop) t.skip('No X server could be started here (Xvfb is missing or failed).');
  return !desktop;
};

test('the window docks at the right edge of the work area, its frame included, at scale 1 and 2', async (t) => {
  for (const screen of [
    { width: 1280, height: 800, panel: { edge: 'bottom', size: 32 }, scale: 1, outer: { x: 860, y: 0, width: 420, height: 768 } },
    // openbox's frame is 25 pixels high: at scale 2 the window keeps a pixel
    // short of the work area's bottom rather than passing it.
    { width: 2560, height: 1600, panel: { edge: 'top', size: 48 }, scale: 2, outer: { x: 1720, y: 48, width: 840, height: 1551 } },
  ]) {
    const desktop = await Desktop.start(t, screen);
    if (skipWithoutDesktop(t, desktop)) return;
    const host = desktop.host([], { GDK_SCALE: String(screen.scale) });
    const [window] = await eventually(async () => {
      const found = await desktop.boardWindows();
      return found.length === 1 && found[0].shown && JSON.stringify(found[0].outer) === JSON.stringify(screen.outer) && found;
    }, `one window at ${JSON.stringify(screen.outer)}; last seen: ${JSON.stringify(await desktop.boardWindows())}`).catch(async (error) => {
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
  const [window] = await eventually(async () => (await desktop.boardWindows()).filter((w) => w.shown).length === 1 && desktop.boardWindows(), 'the window shown');

  assert.deepEqual(await page.call('handle', null), [Number(window.id)]);
  assert.deepEqual(await page.call('docked', 1), ['argument', 'docked is true or false', null]);
  assert.deepEqual(await page.call('docked', 'yes'), ['argument', 'docked is true or false', null]);
  assert.deepEqual(await page.call('docked', false), [null]);
  assert.equal(await page.call('maximize', null), null);

  // The close button only tells the app, and the window goes out of sight.
  await desktop.x(xWindow, '--close', window.id);
  await eventually(() => page.events().some((e) => e.method === 'message' && e.args[0] === 0x10), 'the close request told');
  assert.deepEqual(page.events().find((e) => e.args?.[0] === 0x10), { method: 'message', args: [0x10, 0, 0] });
  await eventually(async () => !(await desktop.boardWindows())[0].shown, 'the window put away');

  // A second start hands over and ends; the window comes back.
  const second = desktop.host([]);
  assert.equal(await second.exited, 0);
  await eventually(() => page.events().some((e) => e.args?.[0] === 0x8002), 'the hand-over told');
  assert.deepEqual(page.events().find((e) => e.args?.[0] === 0x8002), { method: 'message', args: [0x8002, 0, 0] });
  const after = await eventually(async () => {
    const found = await desktop.boardWindows();
    return found[0].shown && found;
  }, 'the window shown again');
  assert.equal(after.length, 1, 'a second window was opened');

  assert.deepEqual(await page.call('quit', null), [null]);
  assert.equal(await host.exited, 0);
});

test('--tray starts hidden, and a second start shows the window', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const page = await ChannelPage.start(t);
  desktop.host(['--tray'], { MARROWGATE_HOST_TEST_PAGE: page.url });
  await eventually(() => page.reports.find((r) => r.host), 'the page loaded in the host');
  await new Promise((done) => setTimeout(done, 500));
  const hidden = await desktop.boardWindows();
  assert.ok(hidden.every((w) => !w.shown), 'the window was shown at start');
  assert.equal(await desktop.host([]).exited, 0);
  await eventually(async () => (await desktop.boardWindows()).some((w) => w.shown), 'the window shown by the hand-over');
});

test("the board app is drawn inside, and an agent's question shows in the host's window", async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const host = desktop.host([]);
  const port = (await eventually(() => /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(host.out), 'the board served'))[1];
  const [window] = await eventually(async () => (await desktop.boardWindows()).filter((w) => w.shown).length === 1 && desktop.boardWindows(), 'the window shown');
  const mcp = agentOf(port);
  const { session } = await mcp('register', { project: 'Docs', name: 'Main' });
  // The colour of a lane that waits on the user, in the light theme.
  const waitingPixels = async (name) => {
    const [, , count] = (await desktop.x(xCapture, window.id, path.join(shots, `${name}.png`), 'B25E00')).trim().split(' ').map(Number);
    return count;
  };
  await eventually(async () => (await waitingPixels('host-board-empty')) === 0, 'the board drawn without a waiting lane');
  await mcp('add_card', { session, kind: 'question', title: 'Ship the docs site now?', options: ['Ship', 'Wait'] });
  await eventually(async () => (await waitingPixels('host-board-question')) > 200, 'the question drawn in the window');
});

test('a card that waits while the window is away is told in a notification, and a click shows it', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const services = await startServices(desktop);
  const env = services.env;
  const host = desktop.host(['--tray'], env);
  const port = (await eventually(() => /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(host.out), 'the board served'))[1];
  const mcp = agentOf(port);
  const { session } = await mcp('register', { project: 'Docs', name: 'Main' });
  const quiet = (await mcp('register', { project: 'Docs', name: 'Quiet' })).session;
  const muted = await fetch(`http://127.0.0.1:${port}/app/api/settings`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ muted_lanes: [quiet] }),
  });
  assert.equal(muted.status, 200);
  await new Promise((done) => setTimeout(done, 700)); // the host has looked at the board once
  await mcp('add_card', { session: quiet, kind: 'question', title: 'Muted?', options: ['Yes', 'No'] });
  const { card } = await mcp('add_card', { session, kind: 'question', title: 'Ship <b>now</b>?', options: ['Yes', 'No'] });
  const line = await eventually(() => /^notify (\d+)\t(.*)$/m.exec(services.told()), 'a notification');
  assert.equal(line[2], 'Main\tShip &lt;b&gt;now&lt;/b&gt;?\tdefault,Show');
  await new Promise((done) => setTimeout(done, 1000));
  assert.equal(services.told().match(/^notify /gm).length, 1, `a muted lane was told, or a card twice:\n${services.told()}`);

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
});

test('dark or light with the system, switching without a restart', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const services = await startServices(desktop, 1);
  desktop.host([], services.env);
  const [window] = await eventually(async () => (await desktop.boardWindows()).filter((w) => w.shown).length === 1 && desktop.boardWindows(), 'the window shown');
  // The share of the window in the background colour of each theme.
  const share = async (name, color) => {
    const [width, height, count] = (await desktop.x(xCapture, window.id, path.join(shots, `${name}.png`), color)).trim().split(' ').map(Number);
    return count / (width * height);
  };
  await eventually(async () => (await share('host-dark', '17181C')) > 0.5, 'the board drawn dark');
  services.tell('scheme 2');
  await eventually(async () => (await share('host-light', 'F6F6F8')) > 0.5, 'the board drawn light after the change');
});
