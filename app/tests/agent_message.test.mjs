// Writing to an agent from its lane, with the real Claude Code: connected by
// orrin connect, an interactive session on a terminal (under script) idle
// after its first turn with orrin_wake holding, a stand-in model on the
// loopback, and Debian's chromium on the board app.
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { BoardServer, chromiumPath, eventually } from './board_server.mjs';

const run = promisify(execFile);
const binDir = process.env.MARROWGATE_BIN_DIR;
const claudeBin = process.env.MARROWGATE_CLAUDE_CODE_BIN;
const shots = process.env.MARROWGATE_SHOTS ?? path.resolve('app-screenshots');
fs.mkdirSync(shots, { recursive: true });
const haveClaude = claudeBin && fs.existsSync(path.join(claudeBin, 'claude'));

let browser;
let server;
let user;
let model;
const children = [];

before(async () => {
  if (!haveClaude) return;
  browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox'] });
  server = await BoardServer.start();
  user = fs.mkdtempSync(path.join(os.tmpdir(), 'marrowgate-user-'));
  // An installed Marrowgate: its hook programs in the store's bin folder.
  fs.mkdirSync(path.join(server.home, 'bin'));
  for (const program of ['orrin_wake', 'orrin_register']) {
    fs.symlinkSync(path.join(binDir, program), path.join(server.home, 'bin', program));
  }
});
after(async () => {
  for (const child of children) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      child.kill('SIGKILL');
    }
  }
  await browser?.close();
  await server?.stop();
  if (user) fs.rmSync(user, { recursive: true, force: true });
});

function claudeEnvironment(extra = {}) {
  return {
    HOME: user,
    CLAUDE_CONFIG_DIR: path.join(user, 'claude-config'),
    MARROWGATE_HOME: server.home,
    PATH: `${claudeBin}:/usr/local/bin:/usr/bin:/bin`,
    DISABLE_AUTOUPDATER: '1',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    ...extra,
  };
}

// The stand-in model, logging what each turn was given; its port.
async function startModel(log) {
  const script = path.join(user, 'script.json');
  fs.writeFileSync(script, JSON.stringify({ steps: [] }));
  model = spawn('node', [path.join(claudeBin, '../../stand_in_model.mjs'), script, log], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  children.push(model);
  return new Promise((resolve) => {
    let out = '';
    model.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.trim());
    });
  });
}

function turns(log) {
  return fs.existsSync(log)
    ? fs
        .readFileSync(log, 'utf8')
        .trim()
        .split('\n')
        .filter(Boolean)
        .map((line) => JSON.parse(line))
    : [];
}

test(
  'a message typed in the lane reaches the idle Claude Code session as a turn, and an ended session is told',
  { skip: !haveClaude && 'Claude Code is not installed: run npm ci in tests/claude_code.' },
  async () => {
    const agent = '6c1d2e3f-4a5b-4c6d-8e7f-809162738495';
    const connected = await run(path.join(binDir, 'orrin'), ['connect', '--yes'], { env: claudeEnvironment() });
    assert.match(connected.stdout, /Added the SessionStart hook to /);
    // Claude Code's first start asks nothing: set up, the folder trusted, the key approved.
    const project = path.join(user, 'project');
    fs.mkdirSync(project);
    const stateFile = path.join(user, 'claude-config', '.claude.json');
    const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
    state.hasCompletedOnboarding = true;
    state.theme = 'dark';
    state.projects = { [project]: { hasTrustDialogAccepted: true, hasCompletedProjectOnboarding: true } };
    state.customApiKeyResponses = { approved: ['sk-ant-stand-in'.slice(-20)], rejected: [] };
    fs.writeFileSync(stateFile, JSON.stringify(state));
    await server.registerAgent(agent, 'Docs', 'Main');

    const log = path.join(user, 'model.jsonl');
    const port = await startModel(log);
    const claude = spawn('script', ['-qfc', `claude --session-id ${agent} hello`, '/dev/null'], {
      cwd: project,
      detached: true,
      env: claudeEnvironment({
        TERM: 'xterm-256color',
        ANTHROPIC_BASE_URL: `http://127.0.0.1:${port}`,
        ANTHROPIC_API_KEY: 'sk-ant-stand-in',
      }),
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    children.push(claude);
    const ended = new Promise((resolve) => claude.on('exit', resolve));

    // Registered by the hook that connect added: the user's alone, tied to the session id.
    const registration = path.join(server.home, 'sessions', `${agent}.json`);
    await eventually(() => fs.existsSync(registration), 'the session registered', 30000);
    assert.equal(fs.statSync(registration).mode & 0o777, 0o600);
    const registered = JSON.parse(fs.readFileSync(registration, 'utf8'));
    assert.equal(registered.session_id, agent);
    assert.match(registered.socket, /\/cc-socks(-\d+)?\/\d+\.sock$/);
    await eventually(() => turns(log).length >= 1, 'the first turn', 30000);
    // Idle: the turn ended and the Stop hook holds.
    const hookLog = path.join(server.home, 'marrowgate.log');
    await eventually(
      () => fs.existsSync(hookLog) && fs.readFileSync(hookLog, 'utf8').includes('wake: watching'),
      'the Stop hook',
      30000,
    );
    assert.ok(!turns(log)[0].text.includes(`registered ${agent}`), "the hook's line reached the model");

    const context = await browser.newContext({ viewport: { width: 420, height: 900 } });
    const page = await context.newPage();
    page.on('pageerror', (error) => assert.fail(`The app raised: ${error.message}`));
    await page.goto(`${server.url}/app/`);
    const lane = page.locator('[data-lane="docs/main"]');
    await lane.getByRole('button', { name: 'Message' }).click({ timeout: 15000 });
    const words = 'Stop, the build is broken. Also update the docs.';
    await lane.getByRole('textbox', { name: 'Message to the agent' }).fill(words);
    await lane.getByRole('button', { name: 'Send' }).click();
    await lane.locator('.outcome[data-state="delivered"]').waitFor({ timeout: 5000 });
    assert.equal(await lane.locator('.sent-text').textContent(), words);
    await page.screenshot({ path: path.join(shots, 'message-sent.png'), fullPage: true });
    const reached = await eventually(
      () => turns(log).find((turn) => turn.text.startsWith('Another Claude session sent a message:\n' + words)),
      'the message as a turn of the session',
      30000,
    );
    assert.match(reached.text, /not typed by your user/);
    // Nothing in the app's answers carries the token.
    const channels = await page.evaluate(() => fetch('/app/api/channels').then((r) => r.text()));
    assert.ok(!channels.includes(registered.token) && !channels.includes(registered.socket));

    // Claude Code 2.1.348 takes a message whatever the token (its auth line is
    // optional where the socket's folder is the user's alone).
    fs.writeFileSync(registration, JSON.stringify({ ...registered, token: 'wrong' }), { mode: 0o600 });
    const wrong = await page.evaluate(() =>
      fetch('/app/api/messages', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ session: 'docs/main', text: 'sent with a wrong token' }),
      }).then((r) => r.json()),
    );
    assert.equal(wrong.state, 'delivered');
    await eventually(
      () => turns(log).some((turn) => turn.text.includes('sent with a wrong token')),
      'the wrong-token message',
      30000,
    );

    process.kill(-claude.pid, 'SIGTERM');
    await ended;
    await lane.getByText('Claude Code session ended').waitFor({ timeout: 15000 });
    assert.equal(await lane.getByRole('button', { name: 'Message' }).count(), 0);
    await page.screenshot({ path: path.join(shots, 'message-session-ended.png'), fullPage: true });
    const gone = await page.evaluate(() =>
      fetch('/app/api/messages', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ session: 'docs/main', text: 'are you there?' }),
      }).then(async (r) => ({ status: r.status, ...(await r.json()) })),
    );
    assert.equal(gone.status, 410);
    assert.equal(gone.message, 'The Claude Code session of docs/main has ended, so the message was not sent.');
    assert.ok(!fs.existsSync(registration), 'an ended registration stays');
    await context.close();
  },
);
