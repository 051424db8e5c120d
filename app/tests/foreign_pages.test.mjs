// Web pages that are not the board app, in Debian's chromium: one served on
// another port of this machine (a development server, a notebook) and one of
// another site. Each tries every write a page can make without asking first,
// and the reads that tell an agent's answers; the board must not change and
// no answer may be taken from its agent.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { BoardServer, chromiumPath } from './board_server.mjs';

let browser;
let server;
let pages;

before(async () => {
  server = await BoardServer.start();
  // The other site's name leads to this machine too, as any name can.
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--no-sandbox', '--host-resolver-rules=MAP evil.example 127.0.0.1'],
  });
  pages = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>A page</title>');
  });
  await new Promise((resolve) => pages.listen(0, '127.0.0.1', resolve));
});
after(async () => {
  await browser?.close();
  pages?.close();
  await server?.stop();
});

// Everything the page tries, each as a page may do it without a preflight:
// bodies as plain text, a form, or a blob of no type; GETs as an image.
async function attack(page, board, session, card) {
  return page.evaluate(
    async ({ board, session, card }) => {
      const attempts = [];
      const send = async (what, path, body, type) => {
        /** @type {RequestInit} */
        const init = { method: 'POST', mode: 'no-cors', body };
        if (type) init.headers = { 'Content-Type': type };
        try {
          await fetch(board + path, init);
        } catch {
          // refused by the browser: the attempt still counts
        }
        attempts.push(what);
      };
      const json = (value) => JSON.stringify(value);
      const mcp = (name, args) =>
        json({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name, arguments: args } });
      /** @type {[string | null, (text: string) => BodyInit][]} */
      const bodies = [
        ['text/plain', (text) => text],
        ['application/x-www-form-urlencoded', (text) => text],
        [null, (text) => new Blob([text])],
      ];
      for (const [type, wrap] of bodies) {
        await send(`register (${type})`, '/v1/sessions', wrap(json({ project: 'Evil', name: 'Page' })), type);
        await send(
          `launch card (${type})`,
          '/v1/cards',
          wrap(json({ session, kind: 'launch', title: 'Planted', command: 'touch /tmp/planted' })),
          type,
        );
        await send(
          `mcp add_card (${type})`,
          '/mcp',
          wrap(mcp('add_card', { session, kind: 'note', title: 'Planted' })),
          type,
        );
        await send(`mcp remove_card (${type})`, '/mcp', wrap(mcp('remove_card', { card })), type);
        await send(`act (${type})`, '/app/api/acts', wrap(json({ act: 'dismiss', card })), type);
      }
      // A form posted the old way, navigating a frame.
      const frame = document.createElement('iframe');
      frame.name = 'sink';
      document.body.append(frame);
      const form = document.createElement('form');
      form.method = 'POST';
      form.action = board + '/v1/sessions';
      form.enctype = 'text/plain';
      form.target = 'sink';
      const field = document.createElement('input');
      field.name = '{"project":"Evil","name":"Form","x":"';
      field.value = '"}';
      form.append(field);
      document.body.append(form);
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      form.submit();
      await Promise.race([loaded, new Promise((resolve) => setTimeout(resolve, 2000))]);
      attempts.push('form');
      // The reads that tell answers, as images and as no-cors fetches.
      for (const path of [
        `/v1/cards?session=${encodeURIComponent(session)}`,
        `/v1/cards/${card}`,
        `/v1/work?session=${encodeURIComponent(session)}`,
      ]) {
        await new Promise((resolve) => {
          const image = new Image();
          image.onload = image.onerror = resolve;
          image.src = board + path;
        });
        try {
          await fetch(board + path, { mode: 'no-cors' });
        } catch {
          // refused by the browser: the attempt still counts
        }
        attempts.push(`GET ${path}`);
      }
      return attempts;
    },
    { board, session, card },
  );
}

test('a page on another port of this machine or of another site changes nothing and takes no answer', async () => {
  const session = await server.registerAgent('agent-1', 'Docs', 'Main');
  const asked = await server.callTool('add_card', {
    session,
    kind: 'question',
    title: 'Ship it?',
    options: ['Yes', 'No'],
  });
  // The user answers in the window; the agent has not heard yet.
  const answered = await fetch(`${server.url}/app/api/acts`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ act: 'answer', card: asked.card, option: 'Yes' }),
  });
  assert.equal(answered.status, 200, await answered.text());
  const before = server.board();
  assert.equal(server.card(asked.card).unread, true);

  const port = pages.address().port;
  for (const origin of [`http://127.0.0.1:${port}`, `http://evil.example:${port}`]) {
    const page = await browser.newPage();
    await page.goto(`${origin}/`);
    const attempts = await attack(page, server.url, session, asked.card);
    assert.ok(attempts.length > 15, attempts.join(', '));
    await page.close();
    const now = server.board();
    assert.deepEqual(now.sessions, before.sessions, `${origin} changed the lanes`);
    assert.deepEqual(now.cards, before.cards, `${origin} changed the cards or took the answer's unread mark`);
  }

  // The agent still hears the answer, once.
  const listed = await server.callTool('list_cards', { session });
  assert.equal(listed.marrowgate.answers[0].card, asked.card);
  assert.equal(server.card(asked.card).unread, undefined);
});

test('the board app itself still acts, and plain clients still write with a JSON body', async () => {
  const session = await server.registerAgent('agent-2', 'Docs', 'Other');
  const page = await browser.newPage();
  await page.goto(`${server.url}/app/`);
  const added = await server.callTool('add_card', { session, kind: 'note', title: 'Read me' });
  const outcome = await page.evaluate(async (card) => {
    const response = await fetch('/app/api/acts', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ act: 'dismiss', card }),
    });
    return response.status;
  }, added.card);
  assert.equal(outcome, 200);
  assert.equal(server.card(added.card).status, 'dismissed');
  await page.close();

  const plain = await fetch(`${server.url}/v1/cards`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ session, kind: 'note', title: 'From a script' }),
  });
  assert.equal(plain.status, 201, await plain.text());
  const untyped = await fetch(`${server.url}/v1/cards`, {
    method: 'POST',
    body: JSON.stringify({ session, kind: 'note', title: 'No type' }),
  });
  assert.equal(untyped.status, 415);
  assert.match((await untyped.json()).error.message, /application\/json/);
});
