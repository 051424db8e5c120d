// Everything that waits on the user, at the top and in view however long
// the board: one line per card, oldest first (an order that does not move as
// cards come and go), each taking the user to its card.
import { useRef } from 'preact/hooks';
import type { Card } from './api';
import { kindOf, waitsOnUser, type ProjectGroup } from './lanes';

export interface WaitingEntry {
  card: Card;
  lane: string;
  done?: boolean; // acted on since: kept in its place while the board holds still
}

// The cards of the board's lanes that wait on the user, where the lane
// counts them (neither muted nor ended), in the board's order: the order
// they were added in.
export function waitingCards(groups: ProjectGroup[], boardOrder: ReadonlyMap<string, number>): WaitingEntry[] {
  const found = groups.flatMap((group) =>
    group.lanes
      .filter((lane) => !lane.muted && !lane.ended)
      .flatMap((lane) => lane.open.filter(waitsOnUser).map((card) => ({ card, lane: lane.name }))),
  );
  const rank = (card: Card) => boardOrder.get(card.id) ?? Number.MAX_SAFE_INTEGER;
  return found.sort((a, b) => rank(a.card) - rank(b.card));
}

// Gives the card the focus and, unless told not to (the pointer's user is
// never scrolled away from), brings it into view; false when it is not drawn.
export function showCard(root: HTMLElement | null, id: string, scroll = true): boolean {
  const card = [...(root?.querySelectorAll<HTMLElement>('[data-card]') ?? [])].find((c) => c.dataset.card === id);
  if (!card) return false;
  if (scroll) card.scrollIntoView({ block: 'center' });
  card.focus({ preventScroll: true });
  return true;
}

// The waiting card after the one given (the first when none is), in the
// list's order, round to the start.
export function nextWaiting(waiting: WaitingEntry[], after: string | null): string | null {
  if (waiting.length === 0) return null;
  const at = waiting.findIndex((entry) => entry.card.id === after);
  return waiting[(at + 1) % waiting.length].card.id;
}

// The list as the user may see it now: while the board holds still, an
// entry that no longer waits keeps its line (marked done) so that nothing
// below it moves; new ones come last.
export function useSteadyWaiting(waiting: WaitingEntry[], steady: boolean): WaitingEntry[] {
  const shown = useRef<WaitingEntry[]>([]);
  if (!steady) {
    shown.current = waiting;
    return waiting;
  }
  const now = new Map(waiting.map((entry) => [entry.card.id, entry] as const));
  const kept: WaitingEntry[] = shown.current.map((entry) => now.get(entry.card.id) ?? { ...entry, done: true });
  const known = new Set(kept.map((entry) => entry.card.id));
  shown.current = [...kept, ...waiting.filter((entry) => !known.has(entry.card.id))];
  return shown.current;
}

const kKindWords: Record<string, string> = { question: 'asks', launch: 'would run', update: 'tells' };

export function WaitingList({ waiting, onShow }: { waiting: WaitingEntry[]; onShow: (id: string) => void }) {
  if (waiting.length < 2) return null;
  return (
    <nav class="waiting-list" aria-label="Waiting on you">
      <ol>
        {waiting.map(({ card, lane, done }) => (
          <li key={card.id} class={done ? 'done' : undefined}>
            <button type="button" class="link" data-waiting={card.id} disabled={done} onClick={() => onShow(card.id)}>
              <span class="waiting-lane">{lane}</span> {kKindWords[kindOf(card)] ?? ''}{' '}
              <span dir="auto">{card.title}</span>
              {done && ' (done)'}
            </button>
          </li>
        ))}
      </ol>
      <p class="hint">n: the next one</p>
    </nav>
  );
}
