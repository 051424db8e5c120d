// A real board server on a scratch store for the browser tests, with an
// agent that speaks MCP to it and the orrin command line beside it.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const binDir = process.env.MARROWGATE_BIN_DIR;
if (!binDir) throw new Error('MARROWGATE_BIN_DIR names the folder of the built programs.');

export class BoardServer {
  // With a display, the server captures its windows and launches open
  // terminals there; env is added to its environment, given the store's
  // folder.
  /** @param {{ display?: string, env?: (home: string) => NodeJS.ProcessEnv }} [options] */
  static async start({ display, env } = {}) {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'marrowgate-app-'));
    const server = new BoardServer(home);
    await server.listen(display, env?.(home));
    return server;
  }

  constructor(home) {
    this.home = home;
    this.boardFile = path.join(home, 'board.json');
    this.requestId = 0;
  }

  async listen(display, more = {}) {
    // No display unless given: launches run quietly, their output kept in a log.
    /** @type {NodeJS.ProcessEnv} */
    const env = { ...process.env, MARROWGATE_HOME: this.home, ...more };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    if (display) env.DISPLAY = display;
    this.process = spawn(path.join(binDir, 'orrin_serve'), ['--port', '0'], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.port = await new Promise((resolve, reject) => {
      let out = '';
      this.process.stdout.on('data', (chunk) => {
        out += chunk;
        const found = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
        if (found) resolve(Number(found[1]));
      });
      this.process.on('exit', (code) => reject(new Error(`orrin_serve ended with ${code}: ${out}`)));
    });
    this.url = `http://127.0.0.1:${this.port}`;
  }

  // Ends the server and waits for it: it writes its last log line on the
  // way out, so the store goes only after that.
  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) {
      const ended = new Promise((resolve) => this.process.once('exit', resolve));
      this.process.kill('SIGTERM');
      await ended;
    }
    fs.rmSync(this.home, { recursive: true, force: true });
  }

  // One MCP tools/call, as an agent makes it; the tool's JSON answer.
  async callTool(name, args) {
    const response = await fetch(`${this.url}/mcp`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
      body: JSON.stringify({
        jsonrpc: '2.0',
        id: ++this.requestId,
        method: 'tools/call',
        params: { name, arguments: args },
      }),
    });
    const message = await response.json();
    if (message.error) throw new Error(JSON.stringify(message.error));
    if (message.result.isError) throw new Error(message.result.content[0].text);
    return JSON.parse(message.result.content[0].text);
  }

  async orrin(...args) {
    const { stdout } = await run(path.join(binDir, 'orrin'), args, {
      env: { ...process.env, MARROWGATE_HOME: this.home },
    });
    return stdout;
  }

  // A Claude Code session's lane, registered as its agent does.
  async registerAgent(agent, project, name) {
    const { stdout } = await run(path.join(binDir, 'orrin'), ['register', '--project', project, '--name', name], {
      env: { ...process.env, MARROWGATE_HOME: this.home, CLAUDE_CODE_SESSION_ID: agent },
    });
    return stdout.trim();
  }

  // orrin_register at one of the session's events, as Claude Code runs it
  // with the hook's input.
  async sessionEvent(agent, input) {
    await new Promise((resolve, reject) => {
      const hook = spawn(path.join(binDir, 'orrin_register'), ['--name', agent], {
        env: { ...process.env, MARROWGATE_HOME: this.home, CLAUDE_CODE_SESSION_ID: agent },
        stdio: ['pipe', 'ignore', 'inherit'],
      });
      hook.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`orrin_register ended with ${code}`))));
      hook.stdin.end(JSON.stringify({ session_id: agent, ...input }));
    });
  }

  // The agent's Stop hook, as Claude Code runs it (afterWake: the turn that
  // stopped began with a wake): its exit code and what it told the agent.
  wake(agent, { afterWake = false, timeout = 10 } = {}) {
    return new Promise((resolve) => {
      const hook = spawn(path.join(binDir, 'orrin_wake'), ['--timeout', String(timeout)], {
        env: { ...process.env, MARROWGATE_HOME: this.home, CLAUDE_CODE_SESSION_ID: agent, CLAUDE_PID: '' },
        stdio: ['pipe', 'ignore', 'pipe'],
      });
      let told = '';
      hook.stderr.on('data', (chunk) => (told += chunk));
      hook.on('exit', (code) => resolve({ code, told }));
      hook.stdin.end(JSON.stringify({ session_id: agent, hook_event_name: 'Stop', stop_hook_active: afterWake }));
    });
  }

  board() {
    return JSON.parse(fs.readFileSync(this.boardFile, 'utf8'));
  }

  card(id) {
    return this.board().cards.find((card) => card.id === id);
  }
}

// A real X server (Xvfb) with windows the tests show on it.
export class XDisplay {
  // Nothing where Xvfb cannot be started.
  static async start() {
    const server = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '800x600x24'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    const number = await new Promise((resolve) => {
      let out = '';
      server.on('error', () => resolve(null));
      server.on('exit', () => resolve(null));
      server.stdio[3].on('data', (chunk) => {
        out += chunk;
        if (out.includes('\n')) resolve(out.trim());
      });
    });
    if (!number) return null;
    return new XDisplay(server, `:${number}`);
  }

  constructor(server, name) {
    this.server = server;
    this.name = name;
    this.windows = [];
  }

  // A window of one colour with the title, until stop(); windows shown at
  // the same place cover each other.
  async show(title, color, at = [10, 10]) {
    const helper = process.env.MARROWGATE_X_WINDOW;
    if (!helper) throw new Error('MARROWGATE_X_WINDOW names the test window program.');
    const window = spawn(helper, ['--title', title, '--color', color, '--at', ...at.map(String)], {
      env: { ...process.env, DISPLAY: this.name },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.windows.push(window);
    await new Promise((resolve, reject) => {
      let out = '';
      window.stdout.on('data', (chunk) => {
        out += chunk;
        if (out.includes('ready')) resolve();
      });
      window.on('exit', (code) => reject(new Error(`x_window ended with ${code}`)));
    });
  }

  stop() {
    for (const window of this.windows) window.stdin.end();
    this.server.kill('SIGTERM');
  }
}

export function chromiumPath() {
  for (const candidate of [process.env.MARROWGATE_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (candidate && fs.existsSync(candidate)) return candidate;
  }
  throw new Error("Debian's chromium is not installed: scripts/install-deps.sh --tests installs it.");
}

// Waits until check() returns a truthy value; throws after the time limit.
export async function eventually(check, what, limitMs = 5000) {
  const until = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`Not within ${limitMs} ms: ${what}`);
    await new Promise((done) => setTimeout(done, 25));
  }
}
