// Starts the board app: draws the board, then follows its changes as the
// server streams them.
import { render } from 'preact';
import type { BoardView } from './api';
import { App, type Connection } from './app';
import { keepUnchanged } from './stable_view';

const root = document.getElementById('app')!;
let view: BoardView | null = null;
let failure: string | null = null;
let connection: Connection = 'connecting';
let drawing = false;

// Draws at most once a frame, however fast changes come.
function draw() {
  if (drawing) return;
  drawing = true;
  requestAnimationFrame(() => {
    drawing = false;
    render(<App view={view} failure={failure} connection={connection} />, root);
  });
}

// A stream that drops is tried again at once by the browser; the window says
// the server does not answer only when it stays away for a few seconds.
const kLostAfter = 4000;
let lostTimer: ReturnType<typeof setTimeout> | undefined;

// The board as it is, asked for by the page before this script ran; the
// stream below carries it again, and each change after.
let streamed = false;
// The board part of the view last drawn, as the server wrote it: a view that
// carries the same board again (the stream's first, a refresh) is not drawn
// again. The server writes "now" first, then "board".
let drawnBoard = '';
const boardPartOf = (text: string) => text.slice(text.indexOf(',"board":'));

fetch('/app/api/board', { credentials: 'same-origin', mode: 'cors' })
  .then((response) => (response.ok ? response.text() : null))
  .then((text) => {
    if (!text || streamed) return;
    view = keepUnchanged(view, JSON.parse(text));
    drawnBoard = boardPartOf(text);
    draw();
  })
  .catch(() => {});

const events = new EventSource('/app/api/events');
events.onopen = () => {
  clearTimeout(lostTimer);
  lostTimer = undefined;
};
events.addEventListener('board', (event) => {
  streamed = true;
  const text: string = (event as MessageEvent).data;
  const board = boardPartOf(text);
  if (board !== drawnBoard || failure !== null || connection !== 'live') {
    if (board !== drawnBoard) view = keepUnchanged(view, JSON.parse(text));
    drawnBoard = board;
    failure = null;
    connection = 'live';
    draw();
  }
});
events.addEventListener('failure', (event) => {
  streamed = true;
  drawnBoard = '';
  failure = JSON.parse((event as MessageEvent).data)?.error?.message ?? 'the file is not a board.';
  connection = 'live';
  draw();
});
events.onerror = () => {
  if (connection === 'live') connection = 'connecting';
  lostTimer ??= setTimeout(() => {
    lostTimer = undefined;
    if (events.readyState !== EventSource.OPEN) {
      connection = 'lost';
      draw();
    }
  }, kLostAfter);
  draw();
};
draw();
