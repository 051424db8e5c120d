// A new board view that keeps the records of the one before wherever they
// are the same, so that what draws them can tell at a glance (by identity)
// what changed and draw only that.
import type { BoardView } from './api';

// The JSON text of each record kept, worked out once per record.
const texts = new WeakMap<object, string>();
const textOf = (record: object): string => {
  let text = texts.get(record);
  if (text === undefined) {
    text = JSON.stringify(record);
    texts.set(record, text);
  }
  return text;
};

function keepSame<T extends object>(
  before: T[] | undefined,
  now: T[] | undefined,
  key: (record: T) => string,
): T[] | undefined {
  if (!before || !now) return now;
  const kept = new Map(before.map((record) => [key(record), record] as const));
  let same = before.length === now.length;
  const merged = now.map((record, index) => {
    const old = kept.get(key(record));
    const result = old && textOf(old) === textOf(record) ? old : record;
    same = same && result === before[index];
    return result;
  });
  return same ? before : merged;
}

export function keepUnchanged(before: BoardView | null, now: BoardView): BoardView {
  if (!before) return now;
  const board = now.board;
  return {
    ...now,
    board: {
      ...board,
      projects: keepSame(before.board.projects, board.projects, (p) => p.id),
      sessions: keepSame(before.board.sessions, board.sessions, (s) => s.id),
      cards: keepSame(before.board.cards, board.cards, (c) => c.id),
      work: keepSame(before.board.work, board.work, (w) => w.work),
      screenshots: keepSame(before.board.screenshots, board.screenshots, (s) => s.id),
    },
  };
}
