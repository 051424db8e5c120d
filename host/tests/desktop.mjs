// A desktop for the window host's tests: Xvfb with a window manager
// (openbox) and, when asked, a panel that takes part of the screen; the
// real marrowgate program on it; and an agent's calls to its board server.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { eventually as eventuallyWithin } from '../../app/tests/board_server.mjs';

const run = promisify(execFile);
const binDir = process.env.MARROWGATE_BIN_DIR;
const xWindow = process.env.MARROWGATE_X_WINDOW;
const desktopServices = process.env.MARROWGATE_DESKTOP_SERVICES;

// A window and its web view take longer to come than a page in a browser.
export const eventually = (check, what, limitMs = 10000) => eventuallyWithin(check, what, limitMs);

// An X server with openbox and, when asked, a panel along one edge.
export class Desktop {
  constructor() {
    this.home = '';
    this.runtime = '';
    /** @type {import('node:child_process').ChildProcess[]} */
    this.processes = [];
    this.display = '';
    /** @type {NodeJS.ProcessEnv} */
    this.env = {};
  }

  /**
   * @param {import('node:test').TestContext} t
   * @param {{ width?: number, height?: number, panel?: { edge: string, size: number } }} [options]
   */
  static async start(t, { width = 1280, height = 800, panel } = {}) {
    const desktop = new Desktop();
    t.after(() => desktop.stop());
    desktop.home = fs.mkdtempSync(path.join(os.tmpdir(), 'marrowgate-host-'));
    desktop.runtime = path.join(desktop.home, 'runtime');
    fs.mkdirSync(desktop.runtime, { mode: 0o700 });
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
      const expected =
        panel.edge === 'top' ? [0, panel.size, width, height - panel.size] : [0, 0, width, height - panel.size];
      const workArea = async () =>
        /= (.*)/
          .exec(await desktop.x('xprop', '-root', '_NET_WORKAREA'))?.[1]
          .split(', ')
          .slice(0, 4)
          .map(Number);
      for (let tries = 1; ; tries += 1) {
        const strut = spawn(xWindow, ['--title', 'panel', '--strut', panel.edge, String(panel.size)], {
          env: desktop.env,
          stdio: ['pipe', 'pipe', 'inherit'],
        });
        desktop.processes.push(strut);
        const reserved = await eventually(
          async () => JSON.stringify(await workArea()) === JSON.stringify(expected),
          'the panel',
          3000,
        ).catch(() => false);
        if (reserved) break;
        strut.kill();
        if (tries === 5)
          throw new Error(
            `The work area stays ${JSON.stringify(await workArea())} with the panel shown ${tries} times.`,
          );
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
    const running = await eventually(
      async () => {
        if (ended.length) throw new Error(ended.join('\n'));
        return (await this.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')).includes('window id');
      },
      'openbox running',
      30000,
    ).catch((error) => error);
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
    // xwininfo fails when a window goes away while it walks the tree (a
    // busy machine makes that likelier): it is asked again.
    let tree;
    for (let tries = 1; !tree; tries += 1) {
      tree = await this.x('xwininfo', '-root', '-tree').catch((error) => {
        if (tries === 5) throw error;
        return null;
      });
    }
    const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "[^"\n]*": \("marrowgate" "MARROWGATE_WINDOW"\)/gm)].map(
      (m) => m[1],
    );
    // A window that went away meanwhile is left out.
    const found = await Promise.all(
      ids.map(async (id) => {
        const info = await this.x('xwininfo', '-id', id).catch(() => null);
        if (!info) return null;
        const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
        const extents = /= (\d+), (\d+), (\d+), (\d+)/.exec(
          await this.x('xprop', '-id', id, '_NET_FRAME_EXTENTS').catch(() => ''),
        );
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

// A private session bus with the stand-ins for the desktop's notification
// service and settings portal on it.
/**
 * @param {Desktop} desktop
 * @param {number} [scheme]
 */
export async function startServices(desktop, scheme = 0) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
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
  return { env, told: () => out, tell: (/** @type {string} */ line) => service.stdin.write(`${line}\n`) };
}

// An agent's MCP tool calls to the board server at the port.
export const agentOf = (port) => async (name, args) => {
  const response = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name, arguments: args } }),
  });
  return JSON.parse((await response.json()).result.content[0].text);
};

export const skipWithoutDesktop = (t, desktop) => {
  if (!desktop) t.skip('No X server could be started here (Xvfb is missing or failed).');
  return !desktop;
};
