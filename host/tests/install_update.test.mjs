// From a release folder to an installed, connected, self-updating
// Marrowgate and back to nothing, as a new user goes: releases made by the
// release script from a build with the tests' own release channel, the
// real installer, the real window on Xvfb, Claude Code's own command line
// for the connection, the update the window offers, and the uninstall.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { Desktop, eventually, skipWithoutDesktop } from './desktop.mjs';

const run = promisify(execFile);
const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '../..');
const channelBuild = process.env.MARROWGATE_CHANNEL_BUILD;
const xCapture = process.env.MARROWGATE_X_CAPTURE;
const shots = process.env.MARROWGATE_SHOTS ?? path.resolve('host-screenshots');
const claudeBin = path.join(root, 'tests/claude_code/node_modules/.bin');

const freePort = () =>
  new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = /** @type {net.AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });

// A program's outcome, whatever its exit code.
const outcomeOf = (program, args, env) =>
  run(program, args, { env }).then(
    ({ stdout, stderr }) => ({ code: 0, out: stdout, err: stderr }),
    (error) => ({ code: error.code, out: error.stdout, err: error.stderr }),
  );

// The tests' release channel's site, as the channel build names it.
const sitePort = 47399;

const releaseOf = async (folder, version) => {
  const made = await outcomeOf(path.join(root, 'scripts/release.sh'), [
    'make',
    channelBuild,
    folder,
    path.join(root, 'tests/release/test_channel_key.pem'),
    `https://localhost:${sitePort}/${version}/`,
    version,
  ]);
  assert.equal(made.code, 0, made.err);
};

// The release site on the loopback, over HTTPS with a certificate for
// localhost that the programs trust through SSL_CERT_FILE: the latest
// manifest at /latest/release-files.json, each release's files under
// /{version}/.
const releaseSite = async (t, folder, releases) => {
  const key = path.join(folder, 'site-key.pem');
  const certificate = path.join(folder, 'site-certificate.pem');
  const made = await outcomeOf('openssl', [
    'req',
    '-x509',
    '-newkey',
    'rsa:2048',
    '-nodes',
    '-keyout',
    key,
    '-out',
    certificate,
    '-days',
    '2',
    '-subj',
    '/CN=localhost',
    '-addext',
    'subjectAltName=DNS:localhost',
  ]);
  assert.equal(made.code, 0, made.err);
  const asked = [];
  const server = https.createServer(
    { key: fs.readFileSync(key), cert: fs.readFileSync(certificate) },
    (request, response) => {
      asked.push(request.url);
      const [, first, ...rest] = request.url.split('/');
      const release = first === 'latest' ? releases.latest : first;
      const file = releases[release] && path.join(releases[release], ...rest);
      if (
        !file ||
        rest.some((part) => part === '..' || part === '') ||
        !fs.existsSync(file) ||
        !fs.statSync(file).isFile()
      ) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Length': fs.statSync(file).size });
      fs.createReadStream(file).pipe(response);
    },
  );
  await new Promise((resolve) => server.listen(sitePort, '127.0.0.1', () => resolve(null)));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return { certificate, asked };
};

test('install a release, connect Claude Code, update from the window, uninstall with and without the data', async (t) => {
  const desktop = await Desktop.start(t);
  if (skipWithoutDesktop(t, desktop)) return;
  const user = path.join(desktop.home, 'user');
  const port = await freePort();
  /** @type {NodeJS.ProcessEnv} */
  const env = {
    ...desktop.env,
    HOME: user,
    MARROWGATE_PORT: String(port),
    CLAUDE_CONFIG_DIR: path.join(user, '.claude'),
    PATH: `${claudeBin}:/usr/local/bin:/usr/bin:/bin`,
    DISABLE_AUTOUPDATER: '1',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
  };
  for (const name of ['MARROWGATE_HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME']) delete env[name];
  const store = path.join(user, '.marrowgate');
  const bin = path.join(store, 'bin');
  const app = path.join(user, '.local/share/marrowgate/app');

  // The release the user downloaded, and a later one published on the
  // channel's site, which the window downloads a minute after it starts.
  const release = path.join(desktop.home, 'marrowgate-0.2.9');
  await releaseOf(release, '0.2.9');
  const published = path.join(desktop.home, 'published-0.3.0');
  await releaseOf(published, '0.3.0');
  const site = await releaseSite(t, desktop.home, { latest: '0.3.0', '0.3.0': published });
  env.SSL_CERT_FILE = site.certificate;

  const installed = await outcomeOf(
    path.join(release, 'bin/orrin'),
    ['install', '--manifest', path.join(release, 'release-files.json')],
    env,
  );
  assert.equal(installed.code, 0, installed.out + installed.err);
  assert.match(installed.out, new RegExp(`^install: 9 programs into ${bin}$`, 'm'));
  assert.match(installed.out, /^install: done$/m);
  for (const file of [
    path.join(app, 'marrowgate'),
    path.join(bin, 'orrin_wake'),
    path.join(user, '.local/share/applications/marrowgate.desktop'),
    path.join(user, '.config/autostart/marrowgate.desktop'),
    path.join(user, '.local/share/marrowgate/uninstall.json'),
  ]) {
    assert.ok(fs.existsSync(file), file);
  }
  const health = () =>
    fetch(`http://127.0.0.1:${port}/v1/health`).then(
      (r) => r.status,
      () => 0,
    );
  await eventually(async () => (await health()) === 200, 'the installed window serving the board', 20000);
  const windowPid = async () => {
    const [window] = (await desktop.boardWindows()).filter((w) => w.shown);
    if (!window) return null;
    return {
      id: window.id,
      pid: Number(/= (\d+)/.exec(await desktop.x('xprop', '-id', window.id, '_NET_WM_PID'))?.[1]),
    };
  };
  const before = await eventually(windowPid, 'the installed window shown', 20000);

  // Connecting now adds the Stop hook: orrin_wake is in the store's bin.
  const connected = await outcomeOf(path.join(bin, 'orrin'), ['connect', '--yes'], env);
  assert.equal(connected.code, 0, connected.out + connected.err);
  const settings = () => fs.readFileSync(path.join(user, '.claude/settings.json'), 'utf8');
  assert.ok(settings().includes(path.join(bin, 'orrin_wake')), settings());

  // The window downloads, checks and stages the published release, then
  // offers it. The files arrive as a download writes them: the user's alone
  // to read and write, nothing runnable.
  const releaseRoute = async () => (await fetch(`http://127.0.0.1:${port}/app/api/release`)).json();
  const offered = await eventually(
    async () => {
      const answer = await releaseRoute();
      return answer.staged && answer;
    },
    'the release offered',
    120000,
  ).catch((error) => assert.fail(`${error.message}\n${site.asked.join('\n')}`));
  assert.deepEqual(offered, { staged: '0.3.0', can_install: true, checkout: null });
  assert.ok(site.asked.includes('/latest/release-files.json'), site.asked.join(', '));
  assert.equal(fs.statSync(path.join(store, 'updates/0.3.0/bin/orrin')).mode & 0o777, 0o600);
  await desktop.x(xCapture, before.id, path.join(shots, 'host-update-offered.png'), 'FFFFFF');

  // An agent keeps calling while the user installs it.
  const seen = [];
  let calling = true;
  t.after(() => (calling = false));
  const agent = (async () => {
    while (calling) {
      const answer = await fetch(`http://127.0.0.1:${port}/v1/health`).then(
        async (r) => `${r.status} ${(await r.text()).includes('"updating"') ? 'updating' : ''}`.trim(),
        () => 'down',
      );
      if (seen.at(-1) !== answer) seen.push(answer);
    }
  })();
  const accepted = await fetch(`http://127.0.0.1:${port}/app/api/release`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ version: '0.3.0' }),
  });
  assert.equal(accepted.status, 202, await accepted.text());
  const log = () =>
    fs.existsSync(path.join(store, 'update.log')) ? fs.readFileSync(path.join(store, 'update.log'), 'utf8') : '';
  await eventually(() => log().includes('update: done'), 'the update done', 60000).catch((error) =>
    assert.fail(`${error.message}\n${log()}`),
  );
  const after = await eventually(
    async () => {
      const shown = await windowPid().catch(() => null);
      return shown && shown.pid !== before.pid && (await health()) === 200 && shown;
    },
    'the new window serving',
    20000,
  ).catch((error) => assert.fail(`${error.message}\n${log()}\n${seen.join(', ')}`));
  calling = false;
  await agent;
  // Told that Marrowgate is updating while the release is checked, then
  // served by the new window; refused between the two, while the installer
  // places the files and the new window starts.
  assert.deepEqual(
    seen.filter((answer) => answer !== 'down'),
    ['200', '503 updating', '200'],
    seen.join(', '),
  );
  assert.ok(!fs.existsSync(path.join(store, 'updates/0.3.0')), 'the staged release is consumed');
  assert.match(log(), /update: answering on 127\.0\.0\.1:\d+ that Marrowgate is updating/);
  assert.match(log(), /update: the release matches its signed manifest, and is held/);
  // The skills connect wrote are the release's own: refreshed without a word.
  assert.doesNotMatch(log(), /skill/, log());
  // Every program the update placed runs, the Stop hook's and the
  // uninstaller's among them.
  for (const program of [
    'orrin',
    'orrin_register',
    'orrin_quiet',
    'orrin_windows',
    'orrin_update',
    'orrin_serve',
    'orrin_wake',
    'orrin_install',
    'orrin_quietw',
  ]) {
    assert.equal(fs.statSync(path.join(bin, program)).mode & 0o777, 0o755, program);
  }
  const version = await outcomeOf(path.join(bin, 'orrin'), ['--version'], env);
  assert.equal(version.code, 0, version.err);
  assert.equal(fs.statSync(path.join(app, 'marrowgate')).mode & 0o777, 0o755);
  const board = JSON.parse(fs.readFileSync(path.join(store, 'board.json'), 'utf8'));
  assert.equal(board.updating, undefined, 'the new window, back, clears the notice');
  await desktop.x(xCapture, after.id, path.join(shots, 'host-updated.png'), 'FFFFFF');

  // Uninstalling while the window runs asks it to quit, with no tray to
  // quit it from; then the programs, the app, the entries and the hook go,
  // the data stays.
  const removed = await outcomeOf(path.join(bin, 'orrin_install'), ['--uninstall', '--disconnect', '--no-pause'], env);
  assert.equal(removed.code, 0, removed.out + removed.err);
  assert.equal(await health(), 0, 'the window quit');
  // Ended: gone, or a zombie its detached parent has not collected yet.
  const state = () =>
    fs.existsSync(`/proc/${after.pid}/stat`)
      ? fs.readFileSync(`/proc/${after.pid}/stat`, 'utf8').split(') ')[1]?.[0]
      : 'gone';
  assert.match(state(), /^(gone|Z)$/, 'the window process ended');
  for (const gone of [
    app,
    bin,
    path.join(user, '.local/share/applications/marrowgate.desktop'),
    path.join(user, '.config/autostart/marrowgate.desktop'),
  ]) {
    assert.ok(!fs.existsSync(gone), gone);
  }
  assert.ok(!settings().includes('orrin_wake'), settings());
  assert.ok(fs.existsSync(path.join(store, 'board.json')));

  // The release folder's own installer removes the rest with the data.
  const emptied = await outcomeOf(
    path.join(release, 'bin/orrin'),
    ['install', '--uninstall', '--remove-data', '--no-pause'],
    env,
  );
  assert.equal(emptied.code, 0, emptied.out + emptied.err);
  assert.ok(!fs.existsSync(path.join(store, 'board.json')));
});
