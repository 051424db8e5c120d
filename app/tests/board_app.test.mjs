// The board app as a person uses it: a real board server on a scratch store,
// agents speaking MCP and the orrin command line, and Debian's chromium,
// headless, driven through playwright-core. Screenshots of what the user
// saw go to MARROWGATE_SHOTS.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, afterEach, test } from 'node:test';
import { chromium } from 'playwright-core';
import { BoardServer, XDisplay, chromiumPath, eventually } from './board_server.mjs';

const shots = process.env.MARROWGATE_SHOTS ?? path.resolve('app-screenshots');
fs.mkdirSync(shots, { recursive: true });

let browser;
let server;
let page;
let session;

before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox'] });
});
after(async () => {
  await browser?.close();
});

beforeEach(async () => {
  server = await BoardServer.start();
  session = (await server.callTool('register', { project: 'Docs', name: 'Main' })).session;
  page = await openBoard(420);
});
afterEach(async () => {
  await page?.context().close();
  await server?.stop();
});

// A window of the given width on the board; a script error fails the test.
async function openBoard(width, options = {}) {
  const context = await browser.newContext({ viewport: { width, height: 900 }, ...options });
  const opened = await context.newPage();
  opened.on('pageerror', (error) => assert.fail(`The app raised: ${error.message}`));
  opened.on('dialog', (dialog) => assert.fail(`A dialog opened: ${dialog.message()}`));
  await opened.goto(`${server.url}/app/`);
  await opened.locator('.connection.live').waitFor();
  return opened;
}

// The pointer leaves the window, as the user goes back to other work.
async function pointerLeaves(where = page) {
  await where.mouse.move(0, 0);
  await where.dispatchEvent('html', 'pointerleave');
}

function cardOn(where, id) {
  return where.locator(`[data-card="${id}"]`);
}

async function shoot(name, where = page) {
  await where.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
}

test('a question an agent asks shows within a second, and a click answers its wait', async () => {
  const added = await server.callTool('add_card', {
    session,
    kind: 'question',
    title: 'Ship the docs site now?',
    words: 'The build is green.',
    options: ['Ship: merge and publish', 'Wait: keep it in review'],
    flair: [{ text: 'Opus', color: '#7C3AED' }, 'docs'],
  });
  const asked = Date.now();
  const card = cardOn(page, added.card);
  await card.waitFor({ timeout: 1000 });
  const shownAfter = Date.now() - asked;
  assert.ok(shownAfter < 1000, `shown after ${shownAfter} ms`);
  await assert.doesNotReject(card.getByText('Ship the docs site now?').waitFor());
  // The tab's title counts what waits on the user.
  await eventually(async () => (await page.title()) === '(1) Marrowgate', 'the count in the title');
  await shoot('question-asked');

  const waiting = server.callTool('wait_for_card', { card: added.card, session, timeout_seconds: 30 });
  await card.getByRole('button', { name: /Ship/ }).click();
  const told = await waiting;
  assert.equal(told.state, 'answered');
  assert.equal(told.answer.option, 'Ship');
  // The wait took the answer and told the agent: the card is no longer unread.
  const stored = server.card(added.card);
  assert.equal(stored.status, 'answered');
  assert.equal(stored.answer.option, 'Ship');
  assert.equal(stored.unread, undefined);
  assert.ok(stored.seen_at);
  await eventually(async () => (await page.title()) === 'Marrowgate', 'the count gone from the title');
  // What was done shows where the card was for a moment, then it goes to
  // the lane's settled cards.
  const lane = page.locator(`[data-lane="${session}"] .cards`);
  await lane.locator(`[data-card="${added.card}"]`).getByText('Answered: Ship').waitFor();
  await shoot('question-answered');
  await lane.locator(`[data-card="${added.card}"]`).waitFor({ state: 'detached', timeout: 6000 });
  await page.getByRole('button', { name: /Show 1 settled/ }).click();
  await cardOn(page, added.card).getByText('Answered: Ship').waitFor();
});

test('a click lands only on what the user aimed at: nothing that moved in under a still pointer is acted on', async () => {
  // Answering the top question of "Zeta" ties it with "Alpha", whose launch
  // would sort first; the lane's next question moves up in its place.
  const zeta = (await server.callTool('register', { project: 'Zeta', name: 'Main' })).session;
  const alpha = (await server.callTool('register', { project: 'Alpha', name: 'Ops' })).session;
  const first = await server.callTool('add_card', {
    session: zeta,
    kind: 'question',
    title: 'Deploy now?',
    options: ['Yes', 'No'],
  });
  const second = await server.callTool('add_card', {
    session: zeta,
    kind: 'question',
    title: 'Rotate the keys?',
    options: ['Rotate', 'Skip'],
  });
  const launch = await server.callTool('add_card', {
    session: alpha,
    kind: 'launch',
    title: 'Reset the staging database',
    command: 'true',
    cwd: server.home,
  });
  await page.getByText('3 waiting on you').waitFor();
  const projects = () =>
    page.locator('section.project').evaluateAll((all) => all.map((project) => project.getAttribute('aria-label')));
  assert.deepEqual((await projects()).slice(0, 2), ['Project Zeta', 'Project Alpha']);

  const yes = cardOn(page, first.card).getByRole('button', { name: 'Yes' });
  const box = await yes.boundingBox();
  const spot = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(spot.x, spot.y);
  await page.mouse.click(spot.x, spot.y);
  const answeredAt = Date.now();
  await eventually(() => server.card(first.card).status === 'answered', 'the question answered');
  // A double click's second click, then one a moment later, at the same spot.
  for (const after of [150, 400]) {
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, answeredAt + after - Date.now())));
    await page.mouse.click(spot.x, spot.y);
  }
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(server.card(second.card).status, 'open', 'the question that moved up was not answered');
  assert.equal(server.card(launch.card).status, 'open', 'the launch was not started');
  assert.equal(server.card(launch.card).started, undefined);
  // The order held while the pointer was over the board.
  assert.deepEqual((await projects()).slice(0, 2), ['Project Zeta', 'Project Alpha']);
  await shoot('pointer-held');

  // The agent takes back the card under the still pointer: the next one
  // moves up into its place, and a click there within half a second is not
  // taken for it.
  const third = await server.callTool('add_card', {
    session: zeta,
    kind: 'question',
    title: 'Tag the release?',
    options: ['Yes', 'No'],
  });
  await cardOn(page, third.card).waitFor();
  const withdrawn = await server.callTool('add_card', {
    session: zeta,
    kind: 'question',
    title: 'Pause the queue?',
    options: ['Yes', 'No'],
  });
  await cardOn(page, withdrawn.card).waitFor();
  await new Promise((resolve) => setTimeout(resolve, 5000)); // the answered card has gone to the settled ones
  const under = cardOn(page, third.card).getByRole('button', { name: 'Yes' });
  const aimed = await under.boundingBox();
  const rest = { x: aimed.x + aimed.width / 2, y: aimed.y + aimed.height / 2 };
  await page.mouse.move(rest.x, rest.y);
  await new Promise((resolve) => setTimeout(resolve, 200));
  await server.callTool('remove_card', { card: third.card });
  await cardOn(page, third.card).waitFor({ state: 'detached' });
  await page.mouse.click(rest.x, rest.y);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(server.card(withdrawn.card).status, 'open', 'the card that moved in under the pointer was not answered');

  // Aimed at, the next question takes its click; with the pointer gone the
  // board sorts again.
  await cardOn(page, second.card).getByRole('button', { name: 'Skip' }).click();
  await eventually(() => server.card(second.card).status === 'answered', 'the aimed click answered');
  await pointerLeaves();
  await eventually(
    async () => (await projects())[0] === 'Project Alpha',
    'the board sorted once the pointer left',
    5000,
  );
});

test('a lane whose agent left shows as ended: nothing in it counts as waiting, and nothing counts down', async () => {
  const left = (await server.callTool('register', { project: 'Docs', name: 'Leaver' })).session;
  await server.callTool('add_card', {
    session: left,
    kind: 'question',
    title: 'Merge the branch?',
    options: ['Merge', 'Wait'],
  });
  await server.callTool('start_work', { session: left, title: 'Indexing the docs', eta_seconds: 600 });
  await page.getByText('1 waiting on you').waitFor();
  const lane = page.locator(`[data-lane="${left}"]`);
  await lane.getByText(/min left/).waitFor();

  await server.callTool('goodbye', { session: left });
  await page.getByText('Nothing waits on you').waitFor();
  const ended = page.getByRole('region', { name: 'Lane Leaver, ended' });
  await ended
    .getByText('This agent has left: no agent reads what you answer, start or dismiss here, unless it comes back.')
    .waitFor();
  await ended.getByText('stopped: its agent left').waitFor();
  assert.equal(await ended.getByText(/min left/).count(), 0);
  assert.equal(await ended.locator('.count').count(), 0);
  await shoot('lane-ended');
});

test('an answer with typed words is kept unread until the agent is told, and can be undone before', async () => {
  const added = await server.callTool('add_card', {
    session,
    kind: 'question',
    title: 'Which branch?',
    options: ['Main', 'Next'],
    other: true,
  });
  const card = cardOn(page, added.card);
  await card.getByRole('textbox', { name: 'Typed answer' }).fill('release/2.0, after the freeze');
  await card.getByRole('button', { name: 'Send' }).click();
  await eventually(() => server.card(added.card).status === 'answered', 'the answer written');
  assert.deepEqual(
    { ...server.card(added.card).answer, at: undefined },
    { option: null, text: 'release/2.0, after the freeze', at: undefined },
  );
  assert.equal(server.card(added.card).unread, true);

  await page.getByRole('button', { name: /Show 1 settled/ }).click();
  await cardOn(page, added.card).getByRole('button', { name: 'Undo' }).click();
  await eventually(() => server.card(added.card).status === 'open', 'the answer taken back');
  assert.equal(server.card(added.card).answer, undefined);
  await cardOn(page, added.card).getByRole('button', { name: /Main/ }).waitFor();

  // Told once: the agent's next call carries the answer, and it is final.
  await card.getByRole('button', { name: /Next/ }).click();
  await eventually(() => server.card(added.card).status === 'answered', 'answered again');
  const listed = await server.callTool('list_cards', { session });
  assert.equal(listed.marrowgate.answers[0].card, added.card);
  assert.equal(server.card(added.card).unread, undefined);
  await eventually(
    async () => (await cardOn(page, added.card).getByRole('button', { name: 'Undo' }).count()) === 0,
    'no undo once the agent was told',
  );
});

test('the keyboard moves between cards and answers, starts and dismisses', async () => {
  const question = await server.callTool('add_card', {
    session,
    kind: 'question',
    title: 'Merge?',
    options: ['Yes', 'No'],
  });
  const launch = await server.callTool('add_card', {
    session,
    kind: 'launch',
    title: 'Run the checks',
    command: 'true',
  });
  const note = await server.callTool('add_card', { session, kind: 'note', title: 'Read me' });
  await cardOn(page, note.card).waitFor();
  await page.keyboard.press('j');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-card')), question.card);
  await page.keyboard.press('2');
  await eventually(() => server.card(question.card).answer?.option === 'No', 'answered with the second option');
  await cardOn(page, launch.card).focus();
  await page.keyboard.press('s');
  await eventually(() => server.card(launch.card).status === 'started', 'the launch started');
  await cardOn(page, note.card).focus();
  await page.keyboard.press('d');
  await eventually(() => server.card(note.card).status === 'dismissed', 'the note dismissed');
  const dismissed = server.card(note.card);
  assert.equal(dismissed.unread, true);
  assert.ok(dismissed.dismissed_at);
  // ? shows the keys; Esc closes them.
  await page.keyboard.press('?');
  const keys = page.getByRole('dialog', { name: 'Keys' });
  await keys.getByText('the next card that waits on you').waitFor();
  await shoot('keys');
  await page.keyboard.press('Escape');
  await keys.waitFor({ state: 'detached' });
});

test('everything that waits on the user is listed in view at the top, and n and each act move on to the next', async () => {
  // Six waiting cards over three lanes, with enough besides them that the
  // board is many screens tall.
  const asked = [];
  for (const [project, name] of [
    ['Shop', 'Cart'],
    ['Shop', 'Search'],
    ['Infra', 'Deploys'],
  ]) {
    const lane = (await server.callTool('register', { project, name })).session;
    for (let note = 0; note < 6; note += 1) {
      await server.callTool('add_card', {
        session: lane,
        kind: 'note',
        title: `${name} note ${note}`,
        words: 'A paragraph of context that takes some room on the board.',
      });
    }
    for (const title of [`${name}: go ahead?`, `${name}: and then?`]) {
      asked.push(
        (await server.callTool('add_card', { session: lane, kind: 'question', title, options: ['Yes', 'No'] })).card,
      );
    }
  }
  await page.getByText('6 waiting on you').waitFor();
  const list = page.getByRole('navigation', { name: 'Waiting on you' });
  const entries = list.getByRole('button');
  assert.equal(await entries.count(), 6);
  // In the first screen, oldest first.
  for (let at = 0; at < 6; at += 1) {
    const box = await entries.nth(at).boundingBox();
    assert.ok(box && box.y + box.height <= 900, `entry ${at} in view`);
    assert.equal(await entries.nth(at).getAttribute('data-waiting'), asked[at]);
  }
  assert.ok(
    (await page.evaluate(() => document.documentElement.scrollHeight)) > 1800,
    'the board is taller than two screens',
  );
  await shoot('waiting-list');
  // A wide window is used in full: the lanes flow into its columns.
  const wide = await openBoard(1400);
  const lefts = await wide
    .locator('[data-lane]')
    .evaluateAll((all) => [...new Set(all.map((lane) => Math.round(lane.getBoundingClientRect().left)))]);
  assert.ok(lefts.length >= 3, `lanes in ${lefts.length} columns`);
  await shoot('waiting-list-wide', wide);
  await wide.context().close();
  const dark = await openBoard(420, { colorScheme: 'dark' });
  await shoot('waiting-list-dark', dark);
  await dark.context().close();

  // An entry takes the user to its card.
  await entries.nth(5).click();
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-card'));
  assert.equal(await focused(), asked[5]);
  const card = await cardOn(page, asked[5]).boundingBox();
  assert.ok(card.y >= 0 && card.y + card.height <= 900, 'the card in view');
  // n: the next waiting one, round to the first.
  await page.keyboard.press('n');
  assert.equal(await focused(), asked[0]);
  // Answered by a key, the focus moves on to the next.
  await page.keyboard.press('1');
  await eventually(() => server.card(asked[0]).status === 'answered', 'answered by its key');
  await eventually(async () => (await focused()) === asked[1], 'the focus on the next waiting card', 3000);
});

test('a launch runs its command in its folder each time it is started, and is then marked done', async () => {
  const launch = await server.callTool('add_card', {
    session,
    kind: 'launch',
    title: 'Build the preview',
    command: 'pwd >> started.txt; echo "built $((6 * 7))"',
    cwd: server.home,
  });
  const card = cardOn(page, launch.card);
  await card.getByRole('button', { name: 'Start' }).click();
  // Said on the card itself, where nothing covers it.
  await card
    .getByRole('status')
    .getByText(/Started quietly, its output in .*launches/)
    .waitFor();
  assert.equal(await page.locator('.messages .message').count(), 0);
  await card.getByRole('button', { name: 'Start again' }).click();
  await eventually(() => server.card(launch.card).started?.length === 2, 'two starts recorded');
  const ran = path.join(server.home, 'started.txt');
  await eventually(
    () => fs.existsSync(ran) && fs.readFileSync(ran, 'utf8') === `${server.home}\n${server.home}\n`,
    'the command ran twice in its folder',
  );
  const log = path.join(server.home, 'launches', `${launch.card}.log`);
  await eventually(
    () => fs.existsSync(log) && fs.readFileSync(log, 'utf8') === 'built 42\nbuilt 42\n',
    'its output kept',
  );
  assert.equal(server.card(launch.card).unread, true);
  await card.getByRole('button', { name: 'Output' }).click();
  const output = page.getByRole('dialog', { name: 'Output of Build the preview' });
  await output.getByText('built 42').first().waitFor();
  await output.getByRole('status').getByText('Ended: exit code 0.').waitFor();
  await page.keyboard.press('Escape');
  await card.getByRole('button', { name: 'Done' }).click();
  await eventually(() => server.card(launch.card).status === 'finished', 'marked done');
  assert.ok(server.card(launch.card).finished_at);

  // A folder that is gone: nothing runs, the start is taken back, the user is told.
  const nowhere = await server.callTool('add_card', {
    session,
    kind: 'launch',
    title: 'Nowhere',
    command: 'true',
    cwd: '/nonexistent/folder',
  });
  await cardOn(page, nowhere.card).getByRole('button', { name: 'Start' }).click();
  await cardOn(page, nowhere.card)
    .getByRole('alert')
    .getByText("The launch could not be started: The launch's folder /nonexistent/folder does not exist.")
    .waitFor();
  assert.equal(server.card(nowhere.card).status, 'open');
  assert.equal(server.card(nowhere.card).started, undefined);

  // The output follows the run as it prints, and says how it ended.
  const slow = await server.callTool('add_card', {
    session,
    kind: 'launch',
    title: 'Run the checks',
    command: 'echo first; sleep 2; echo second; exit 3',
    cwd: server.home,
  });
  await cardOn(page, slow.card).getByRole('button', { name: 'Start' }).click();
  await cardOn(page, slow.card).getByRole('button', { name: 'Output' }).click();
  const live = page.getByRole('dialog', { name: 'Output of Run the checks' });
  await live.getByRole('status').getByText('Running: the output follows as it prints.').waitFor();
  await live.getByText('first').waitFor();
  await live.getByText(/first\s+second/).waitFor({ timeout: 6000 });
  await live.getByRole('status').getByText('Failed: exit code 3.').waitFor();
  await shoot('launch-output');
  await page.keyboard.press('Escape');
});

test('work bars move as the agent updates its work, and work can be dismissed as stale', async () => {
  const started = await server.callTool('start_work', { session, title: 'Building the site', eta_seconds: 600 });
  const queued = await server.callTool('queue_work', { session, title: 'Deploy the preview', duration_seconds: 120 });
  const bar = page.locator(`[data-work="${started.work}"] [role="progressbar"]`);
  await bar.waitFor();
  assert.equal(await bar.getAttribute('aria-valuenow'), '0');
  await server.callTool('update_work', { work: started.work, progress: 0.5, subtask: 'Rendering pages' });
  await eventually(async () => (await bar.getAttribute('aria-valuenow')) === '50', 'the bar at half');
  await page.locator(`[data-work="${started.work}"]`).getByText('Rendering pages').waitFor();
  await page.locator(`[data-work="${queued.work}"]`).getByText('On deck').waitFor();
  await shoot('work-in-flight');

  // Work on time is not offered to be dismissed; past its estimate it is.
  const dismiss = page.locator(`[data-work="${started.work}"]`).getByRole('button', { name: 'Dismiss as stale' });
  assert.equal(await dismiss.count(), 0);
  await server.callTool('update_work', { work: started.work, eta_seconds: 1 });
  await page
    .locator(`[data-work="${started.work}"]`)
    .getByText(/past estimate by|due now/)
    .waitFor({ timeout: 5000 });
  await dismiss.waitFor({ timeout: 5000 });
  await dismiss.click();
  await eventually(() => server.board().work.find((w) => w.id === started.work).dismissed_at, 'dismissed');
  await assert.rejects(server.callTool('update_work', { work: started.work, progress: 0.6 }), /dismissed/);
});

test('a change made by an orrin command shows live', async () => {
  const id = (
    await server.orrin('add', '--session', session, '--kind', 'note', '--title', 'From the command line')
  ).trim();
  await cardOn(page, id).getByText('From the command line').waitFor({ timeout: 1000 });
  await server.orrin('remove', id);
  await cardOn(page, id).waitFor({ state: 'detached', timeout: 1000 });
});

test('an act on a card another window settled or the agent removed is refused with a message', async () => {
  const question = await server.callTool('add_card', {
    session,
    kind: 'question',
    title: 'Deploy?',
    options: ['Yes', 'No'],
  });
  const note = await server.callTool('add_card', { session, kind: 'note', title: 'Old news' });
  // A second window that stopped hearing of changes still shows both cards open.
  const snapshot = await (await fetch(`${server.url}/app/api/board`)).text();
  const stale = await browser.newContext({ viewport: { width: 420, height: 900 } });
  const other = await stale.newPage();
  await other.route('**/app/api/events', (route) =>
    route.fulfill({ status: 200, contentType: 'text/event-stream', body: `event: board\ndata: ${snapshot}\n\n` }),
  );
  await other.goto(`${server.url}/app/`);
  await cardOn(other, question.card).waitFor();

  await cardOn(page, question.card).getByRole('button', { name: /Yes/ }).click();
  await eventually(() => server.card(question.card).status === 'answered', 'answered in the first window');
  await server.callTool('remove_card', { card: note.card });

  await cardOn(other, question.card).getByRole('button', { name: /No/ }).click();
  await other.getByRole('alert').getByText(`Card ${question.card} was already answered.`).waitFor();
  await cardOn(other, note.card).getByRole('button', { name: 'Dismiss' }).click();
  await other.getByRole('alert').getByText(`No card ${note.card} on the board.`).waitFor();
  await shoot('act-refused', other);
  assert.equal(server.card(question.card).answer.option, 'Yes');
  await stale.close();
});

test('a screenshot pasted into a lane reaches its agent through the Stop hook', async () => {
  const agent = '5e1c0b2a-0000-4000-8000-000000000001';
  const lane = await server.registerAgent(agent, 'Shop', 'Checkout');
  const laneView = page.locator(`[data-lane="${lane}"]`);
  await laneView.getByRole('button', { name: 'Screenshot' }).click();
  // The image: what the window shows right now, as the user would grab it.
  const image = await page.screenshot();
  await laneView
    .locator('input[type="file"]')
    .setInputFiles({ name: 'grab.png', mimeType: 'image/png', buffer: image });
  await laneView.getByRole('textbox', { name: 'Note' }).fill('the total is wrong here');
  await laneView.getByRole('button', { name: 'Send to the agent' }).click();
  const shot = await eventually(() => server.board().screenshots?.[0], 'the screenshot recorded');
  assert.equal(shot.session, lane);
  assert.equal(shot.note, 'the total is wrong here');
  assert.match(shot.file, /^shots\/[0-9a-f-]+\.png$/);
  assert.deepEqual(fs.readFileSync(path.join(server.home, shot.file)), image);
  await laneView.getByText('waiting for the agent').waitFor();
  await shoot('screenshot-sent');

  const woken = await server.wake(agent);
  assert.equal(woken.code, 2);
  assert.equal(
    woken.told,
    `Marrowgate: the user sent a screenshot: ${path.join(server.home, shot.file)} (note: the total is wrong here)\n`,
  );
  await laneView.getByText('given to the agent').waitFor();
});

test('a lane whose agent Claude Code no longer wakes says the user must type in its terminal', async () => {
  const agent = '5e1c0b2a-0000-4000-8000-000000000002';
  const lane = await server.registerAgent(agent, 'Shop', 'Payments');
  const laneView = page.locator(`[data-lane="${lane}"]`);
  // Claude Code takes only so many wakes in a row; this agent's session has
  // no messaging channel to carry the one after them.
  for (let wake = 0; wake < 9; wake += 1) {
    const { card } = await server.callTool('add_card', {
      session: lane,
      kind: 'question',
      title: `Step ${wake}?`,
      options: ['Go', 'Stop'],
    });
    await cardOn(page, card).getByRole('button', { name: 'Go' }).click();
    await eventually(() => server.card(card).status === 'answered', 'the answer recorded');
    // The next question comes where this one was: the pointer moves on, as
    // a hand does, for a click there to be aimed.
    await page.mouse.move(0, 0);
    const woken = await server.wake(agent, { afterWake: wake > 0, timeout: 1 });
    assert.equal(woken.code, 2);
    assert.match(woken.told, new RegExp(`the user answered "Step ${wake}\\?": Go`));
  }
  const held = laneView.getByRole('status').getByText("Claude Code holds this agent's wake-ups: type in its terminal");
  await held.waitFor({ timeout: 2000 });
  await shoot('lane-wakes-held');
  // The user typed there: the next stop began with no wake.
  assert.equal((await server.wake(agent, { timeout: 1 })).code, 0);
  await held.waitFor({ state: 'detached', timeout: 2000 });

  // Claude Code's own wait in its terminal shows, in its words, until the
  // session moves on.
  await server.sessionEvent(agent, {
    hook_event_name: 'Notification',
    message: 'Claude needs your permission',
    notification_type: 'permission_prompt',
  });
  const inTerminal = laneView
    .getByRole('status')
    .getByText('waits for you in its terminal: Claude needs your permission');
  await inTerminal.waitFor({ timeout: 2000 });
  await shoot('lane-waits-in-terminal');
  await server.sessionEvent(agent, { hook_event_name: 'PostToolUse', tool_name: 'Bash' });
  await inTerminal.waitFor({ state: 'detached', timeout: 2000 });
});

test('a window picked from the screen is captured into the lane as it shows', async (t) => {
  const display = await XDisplay.start();
  if (!display) return t.skip('No X server could be started here (Xvfb is missing or failed).');
  t.after(() => display.stop());
  await display.show('Build log — make', '3366CC');
  await display.show('Notes', 'EEEEEE', [300, 300]);
  await page.context().close();
  await server.stop();
  server = await BoardServer.start({ display: display.name });
  session = (await server.callTool('register', { project: 'Docs', name: 'Main' })).session;
  page = await openBoard(420);

  const laneView = page.locator(`[data-lane="${session}"]`);
  await laneView.getByRole('button', { name: 'Screenshot' }).click();
  const choices = laneView.getByRole('radiogroup', { name: 'Windows on the screen' });
  await choices.getByRole('radio', { name: /Build log/ }).click();
  await laneView.getByRole('textbox', { name: 'Note' }).fill('the log stops here');
  await shoot('screenshot-window-chosen');
  await laneView.getByRole('button', { name: 'Send to the agent' }).click();
  const shot = await eventually(() => server.board().screenshots?.[0], 'the screenshot recorded');
  assert.equal(shot.window_title, 'Build log — make');
  assert.equal(shot.note, 'the log stops here');
  // The stored picture, as the app hands it out, is the window's 200 by 100 pixels of its colour.
  const seen = await page.evaluate(async (file) => {
    const image = new Image();
    image.src = `/app/${file}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const drawing = canvas.getContext('2d');
    drawing.drawImage(image, 0, 0);
    return { width: image.width, height: image.height, pixel: [...drawing.getImageData(100, 50, 1, 1).data] };
  }, shot.file);
  assert.deepEqual(seen, { width: 200, height: 100, pixel: [0x33, 0x66, 0xcc, 255] });
  await laneView.getByText('Screenshot of Build log').waitFor();
  await shoot('screenshot-window-sent');
});

test("the screenshot key's picture is offered at the top, to the lane the user picks", async () => {
  // Where the window host's key took it: a picture of the app the user was in.
  const picture = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const review = (await server.callTool('register', { project: 'Shop', name: 'Review' })).session;
  await server.callTool('add_card', { session: review, kind: 'question', title: 'Ship it?', options: ['Yes', 'No'] });
  const hosted = await openBoard(420);
  await hosted.addInitScript(() => {
    window.marrowgateHost = { arguments: [], channel: 'marrowgate/window' };
    window.webkit = { messageHandlers: { 'marrowgate/window': { postMessage: async () => [null] } } };
  });
  await hosted.reload();
  await hosted.locator('.connection.live').waitFor();
  const press = (args) =>
    hosted.evaluate((detail) => window.dispatchEvent(new CustomEvent('marrowgate/window', { detail })), {
      method: 'screenshot',
      args,
    });
  await press({ problem: 'Click the app to capture first, then press Ctrl+Shift+F12.' });
  const refused = hosted.getByRole('alertdialog', { name: 'Screenshot' });
  await refused.getByText('Click the app to capture first, then press Ctrl+Shift+F12.').waitFor();
  await refused.getByRole('button', { name: 'Close' }).click();

  await press({ png: picture, title: 'Editor: notes.txt' });
  const offer = hosted.getByRole('dialog', { name: 'Send the screenshot' });
  await offer.getByText('Screenshot of Editor: notes.txt').waitFor();
  // First offered to the lane whose card waits on the user.
  const lane = offer.getByRole('combobox', { name: 'Send to' });
  assert.equal(await lane.inputValue(), review);
  await offer.getByRole('img', { name: 'The screenshot to send' }).waitFor();
  await shoot('key-screenshot-offered', hosted);
  await lane.selectOption(session);
  await offer.getByRole('textbox', { name: 'Note' }).fill('the editor shows the error');
  await offer.getByRole('button', { name: 'Send to the agent' }).click();
  await offer.waitFor({ state: 'detached' });
  const shot = await eventually(() => server.board().screenshots?.[0], 'the screenshot recorded');
  assert.equal(shot.session, session);
  assert.equal(shot.window_title, 'Editor: notes.txt');
  assert.equal(shot.note, 'the editor shows the error');
  assert.deepEqual(fs.readFileSync(path.join(server.home, shot.file)), Buffer.from(picture, 'base64'));
  await hosted.context().close();
});

test('a muted lane folds away and stops counting, and further Claude Code folders are kept for connecting', async () => {
  const settingsFile = () => JSON.parse(fs.readFileSync(path.join(server.home, 'settings.json'), 'utf8'));
  await server.callTool('add_card', { session, kind: 'question', title: 'Deploy?', options: ['Yes', 'No'] });
  const other = (await server.callTool('register', { project: 'Docs', name: 'Review' })).session;
  await server.callTool('add_card', { session: other, kind: 'note', title: 'Read the diff' });
  await page.getByText('1 waiting on you').waitFor();

  await page.locator(`[data-lane="${session}"]`).getByRole('button', { name: 'Mute' }).click();
  const muted = page.getByRole('region', { name: 'Lane Main, muted' });
  await muted.getByText('muted · 1 waiting').waitFor();
  await page.getByText('Nothing waits on you').waitFor();
  assert.deepEqual(settingsFile().muted_lanes, [session]);
  // Muted lanes come last once the pointer leaves the board (until then
  // nothing moves under it), and stay muted in a new window.
  const lanes = () => page.locator('[data-lane]').evaluateAll((all) => all.map((lane) => lane.dataset.lane));
  assert.deepEqual(await lanes(), [session, other]);
  await pointerLeaves();
  await eventually(
    async () => JSON.stringify(await lanes()) === JSON.stringify([other, session]),
    'the muted lane last',
    3000,
  );
  await page.reload();
  await muted.waitFor();
  await shoot('lane-muted');
  await muted.getByRole('button', { name: 'Unmute' }).click();
  await page.getByText('1 waiting on you').waitFor();
  assert.deepEqual(settingsFile().muted_lanes, []);

  await page.getByRole('button', { name: 'Settings' }).click();
  const panel = page.getByRole('dialog', { name: 'Settings' });
  const folder = panel.getByRole('textbox', { name: 'Folder to add' });
  await folder.fill('/home/you/.claude-work');
  await panel.getByRole('button', { name: 'Add' }).click();
  await panel.getByText('/home/you/.claude-work').waitFor();
  assert.deepEqual(settingsFile().claude_config_folders, ['/home/you/.claude-work']);
  await folder.fill('claude-other');
  await panel.getByRole('button', { name: 'Add' }).click();
  await panel.getByText('"claude-other" is not a full path of a folder on this machine.').waitFor();
  assert.deepEqual(settingsFile().claude_config_folders, ['/home/you/.claude-work']);
  await shoot('settings');
  await panel.getByRole('button', { name: 'Remove /home/you/.claude-work' }).click();
  await panel.getByText('None yet.').waitFor();
  assert.deepEqual(settingsFile().claude_config_folders, []);
  // Quit is the window host's: a plain browser has nothing to quit.
  assert.equal(await panel.getByRole('button', { name: 'Quit Marrowgate' }).count(), 0);
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'detached' });
});

// Claude Code's real command line, as the tests of connecting use it.
const claudeBin = path.resolve('../tests/claude_code/node_modules/.bin');

test("Connect in Settings connects Claude Code; a sound and the tab's notifications are the user's to turn on", async (t) => {
  if (!fs.existsSync(path.join(claudeBin, 'claude')))
    return t.skip("Claude Code's command line is not installed: run npm ci in tests/claude_code.");
  // A user of their own: Claude Code's settings in the scratch folder.
  const own = await BoardServer.start({
    env: (home) => ({
      HOME: home,
      CLAUDE_CONFIG_DIR: path.join(home, 'claude'),
      PATH: `${claudeBin}:/usr/bin:/bin`,
      DISABLE_AUTOUPDATER: '1',
      CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    }),
  });
  t.after(() => own.stop());
  const context = await browser.newContext({ viewport: { width: 420, height: 900 } });
  t.after(() => context.close());
  const opened = await context.newPage();
  opened.on('pageerror', (error) => assert.fail(`The app raised: ${error.message}`));
  await opened.goto(`${own.url}/app/`);
  await opened.locator('.connection.live').waitFor();
  await opened.getByRole('button', { name: 'Settings' }).click();
  const panel = opened.getByRole('dialog', { name: 'Settings' });
  await panel.getByRole('button', { name: 'Connect to Claude Code' }).click();
  const report = panel.getByRole('status');
  await report.getByText('Connected.').waitFor({ timeout: 60000 });
  await report.getByText('Registered marrowgate with Claude Code.').waitFor();
  const settings = JSON.parse(fs.readFileSync(path.join(own.home, 'claude', 'settings.json'), 'utf8'));
  assert.ok(settings.permissions.allow.includes('mcp__marrowgate'), JSON.stringify(settings));
  assert.ok(fs.existsSync(path.join(own.home, 'claude', 'skills', 'marrowgate', 'SKILL.md')));
  await shoot('settings-connected', opened);

  // Off until the user turns it on; kept in the settings.
  const sound = panel.getByRole('checkbox', { name: 'Play a sound' });
  assert.equal(await sound.isChecked(), false);
  await sound.check();
  const kept = () =>
    fs.existsSync(path.join(own.home, 'settings.json')) &&
    JSON.parse(fs.readFileSync(path.join(own.home, 'settings.json'), 'utf8'));
  await eventually(() => kept().sound === true, 'the sound kept', 3000);
  // The window's place is the window host's to keep: a tab has none.
  assert.equal(await panel.getByRole('group', { name: 'The window at the edge of the screen' }).count(), 0);
  await panel.getByRole('button', { name: 'Notify me from this tab' }).waitFor();
});

test("in a tab out of sight, a card that newly waits is told in the page's notification, taken back once answered", async () => {
  await page.context().grantPermissions(['notifications'], { origin: server.url });
  // What the browser's notification service is given, seen from the page.
  await page.addInitScript(() => {
    window.told = [];
    window.Notification = /** @type {any} */ (
      class {
        static permission = 'granted';
        static requestPermission = async () => 'granted';
        constructor(title, options) {
          this.entry = { title, body: options.body, tag: options.tag, closed: false };
          window.told.push(this.entry);
        }
        close() {
          this.entry.closed = true;
        }
      }
    );
  });
  await page.reload();
  await page.locator('.connection.live').waitFor();
  const waitedBefore = await server.callTool('add_card', {
    session,
    kind: 'question',
    title: 'Seen already?',
    options: ['Yes', 'No'],
  });
  await cardOn(page, waitedBefore.card).waitFor();
  // The tab goes out of sight: another tab is in front.
  const other = await page.context().newPage();
  await other.bringToFront();
  await page.evaluate(() =>
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true }),
  );
  const { card } = await server.callTool('add_card', {
    session,
    kind: 'question',
    title: 'Merge <b>now</b>?',
    options: ['Yes', 'No'],
  });
  await eventually(async () => (await page.evaluate(() => window.told.length)) === 1, 'the page notification', 5000);
  assert.deepEqual(await page.evaluate(() => window.told), [
    { title: 'Main', body: 'Merge <b>now</b>?', tag: card, closed: false },
  ]);
  const answered = await fetch(`${server.url}/app/api/acts`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ act: 'answer', card, option: 'Yes' }),
  });
  assert.equal(answered.status, 200);
  await eventually(
    async () => (await page.evaluate(() => window.told[0].closed)) === true,
    'the notification taken back',
    5000,
  );
  await other.close();
});

test('an installation from a checkout is offered its rebuild in Settings, never a release', async () => {
  // The window host's server of such an installation, as it answers.
  const asked = [];
  const hosted = await openBoard(420);
  await hosted.route('**/app/api/release', async (route) => {
    if (route.request().method() === 'POST') {
      asked.push(route.request().postDataJSON());
      return route.fulfill({
        status: 202,
        contentType: 'application/json',
        body: JSON.stringify({ rebuilding: '/src/marrowgate' }),
      });
    }
    return route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ staged: null, can_install: true, checkout: '/src/marrowgate' }),
    });
  });
  await hosted.reload();
  await hosted.locator('.connection.live').waitFor();
  assert.equal(await hosted.getByRole('button', { name: 'Install and restart' }).count(), 0);
  await hosted.getByRole('button', { name: 'Settings' }).click();
  const panel = hosted.getByRole('dialog', { name: 'Settings' });
  await panel.getByText('Marrowgate updates by building it, never from published releases.').waitFor();
  await shoot('settings-checkout', hosted);
  await panel.getByRole('button', { name: 'Rebuild and restart' }).click();
  await panel.getByText('Rebuilding: this window closes and comes back once the build is done.').waitFor();
  assert.deepEqual(asked, [{ checkout: '/src/marrowgate' }]);
  await hosted.context().close();
});

test("in the window host, Settings has Quit, which asks the host's channel to quit", async () => {
  const hosted = await openBoard(420, {});
  // The host's channel as the window host gives it to the page.
  await hosted.addInitScript(() => {
    window.hostCalls = [];
    window.marrowgateHost = { arguments: [], channel: 'marrowgate/window' };
    window.webkit = {
      messageHandlers: { 'marrowgate/window': { postMessage: async (call) => (window.hostCalls.push(call), [null]) } },
    };
  });
  await hosted.reload();
  await hosted.locator('.connection.live').waitFor();
  await hosted.getByRole('button', { name: 'Settings' }).click();
  const panel = hosted.getByRole('dialog', { name: 'Settings' });
  await panel.getByRole('button', { name: 'Quit Marrowgate' }).click();
  assert.deepEqual(await hosted.evaluate(() => window.hostCalls), [{ method: 'quit', args: null }]);
  await shoot('settings-in-host', hosted);
  await hosted.context().close();
});

test('hostile texts render as text and never run', async () => {
  const hostile = '<img src=x onerror="window.ran=1"><script>window.ran=2</script>';
  const added = await server.callTool('add_card', {
    session,
    kind: 'question',
    title: hostile,
    words: `\u202Eright to left\u202C and a long line ${'w'.repeat(3000)}`,
    options: [`${hostile}: <b>means</b>`, 'Fine'],
    flair: [{ text: '<i>tag</i>', color: '#FF0000' }],
  });
  const card = cardOn(page, added.card);
  await card.waitFor();
  assert.equal(await card.locator('.title').textContent(), hostile);
  assert.equal(await card.locator('img').count(), 0);
  assert.equal(await card.locator('.chip').textContent(), '<i>tag</i>');
  assert.equal(await page.evaluate(() => window.ran), undefined);
  // The long line wraps inside the lane: nothing scrolls sideways.
  const overflow = await page.evaluate(
    () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
  );
  assert.equal(overflow, 0);
  await shoot('hostile-texts');
});

test("an agent's words keep the guide's small format, as text; tags and projects keep one colour each", async () => {
  const words = '**Green** build, see `npm test` and *why*:\n- one <b>not bold</b>\n- two\n> quoted `**not bold**`';
  const added = await server.callTool('add_card', {
    session,
    kind: 'note',
    title: 'Findings',
    words,
    flair: ['review', 'Opus'],
  });
  const card = cardOn(page, added.card);
  await card.waitFor();
  assert.equal(await card.locator('.words strong').textContent(), 'Green');
  assert.equal(await card.locator('.words em').textContent(), 'why');
  assert.deepEqual(await card.locator('.words li').allTextContents(), ['one <b>not bold</b>', 'two']);
  assert.equal(await card.locator('.words blockquote').textContent(), 'quoted **not bold**');
  assert.equal(await card.locator('.words blockquote code').textContent(), '**not bold**');
  assert.equal(await card.locator('.words b').count(), 0);
  // The words an agent gives its work show with it.
  await server.callTool('start_work', { session, title: 'Indexing', eta_seconds: 5, words: 'Reading **every** page.' });
  const work = page.locator('[data-work]', { hasText: 'Indexing' });
  assert.equal(await work.locator('.words strong').textContent(), 'every');
  // A bare tag has a colour of its own, the same on every card.
  const other = await server.callTool('add_card', { session, kind: 'note', title: 'More', flair: ['review'] });
  const background = (locator) => locator.evaluate((element) => getComputedStyle(element).backgroundColor);
  const first = await background(card.locator('.chip', { hasText: 'review' }));
  assert.equal(await background(cardOn(page, other.card).locator('.chip', { hasText: 'review' })), first);
  assert.notEqual(await background(card.locator('.chip', { hasText: 'Opus' })), first);
  assert.notEqual(first, await background(page.locator('.card .kind').first()));
  // A project without a colour of its own gets one.
  assert.notEqual(await background(page.locator('.project-name .dot').first()), 'rgba(0, 0, 0, 0)');
  await shoot('words-and-tags');
});

test('a broken board file is told plainly, and the board comes back when it is fixed', async () => {
  await server.callTool('add_card', { session, kind: 'note', title: 'Still here' });
  await page.getByText('Still here').waitFor();
  const good = fs.readFileSync(server.boardFile, 'utf8');
  fs.writeFileSync(server.boardFile, '{"format": "marrowgate/1", "cards": [');
  await page
    .getByRole('alert')
    .getByText(/The board cannot be read/)
    .waitFor();
  await shoot('board-unreadable');
  fs.writeFileSync(server.boardFile, good);
  await eventually(async () => (await page.getByText(/The board cannot be read/).count()) === 0, 'the message gone');
  await page.getByText('Still here').waitFor();
});

test('an empty board tells a new user how to connect an agent, in dark and in a wide window', async () => {
  const fresh = await BoardServer.start();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 700 }, colorScheme: 'dark' });
    const wide = await context.newPage();
    await wide.goto(`${fresh.url}/app/`);
    await wide.getByText('No agents on the board yet').waitFor();
    await wide.getByText('orrin connect').waitFor();
    await wide.screenshot({ path: path.join(shots, 'empty-board-dark.png') });
    await context.close();
  } finally {
    await fresh.stop();
  }
});
