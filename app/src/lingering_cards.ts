// A card the user just acted on stays where it was for a moment, showing
// what was done (and its Undo), rather than vanishing into the settled list
// the instant the act lands.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Card } from './api';

const kLingerFor = 4000;

export function useLingeringCards(open: Card[], settled: Card[]): { shown: Card[]; lingering: ReadonlySet<string> } {
  const drawn = useRef<string[]>([]);
  const until = useRef(new Map<string, number>());
  const [, tick] = useState(0);
  const now = Date.now();
  const openIds = new Set(open.map((card) => card.id));
  const settledById = new Map(settled.map((card) => [card.id, card] as const));
  for (const id of drawn.current) {
    if (!openIds.has(id) && settledById.has(id) && !until.current.has(id)) until.current.set(id, now + kLingerFor);
  }
  for (const [id, end] of until.current) {
    if (end <= now || !settledById.has(id)) until.current.delete(id);
  }
  const shown = [...open];
  for (const id of drawn.current) {
    if (!until.current.has(id)) continue;
    shown.splice(Math.min(drawn.current.indexOf(id), shown.length), 0, settledById.get(id)!);
  }
  drawn.current = shown.map((card) => card.id);
  const next = Math.min(...until.current.values());
  useEffect(() => {
    if (!Number.isFinite(next)) return;
    const later = setTimeout(() => tick((count) => count + 1), Math.max(0, next - Date.now()) + 20);
    return () => clearTimeout(later);
  }, [next]);
  return { shown, lingering: new Set(until.current.keys()) };
}
