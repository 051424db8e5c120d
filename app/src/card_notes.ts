// What an act on a card came to, said on the card itself for a moment (a
// launch started and where it runs, an act the board refused), so that
// nothing covers the card and the words stand where the user looked.
import { useEffect, useState } from 'preact/hooks';

export interface CardNote {
  text: string;
  refused: boolean;
}

const kShownFor = 8000;
const notes = new Map<string, CardNote & { until: number }>();
const listeners = new Set<() => void>();

export function sayOnCard(card: string, text: string, refused = false): void {
  notes.set(card, { text, refused, until: Date.now() + kShownFor });
  for (const listener of listeners) listener();
  setTimeout(() => {
    const note = notes.get(card);
    if (note && note.until <= Date.now()) notes.delete(card);
    for (const listener of listeners) listener();
  }, kShownFor);
}

export function useCardNote(card: string): CardNote | null {
  const [, changed] = useState(0);
  useEffect(() => {
    const listener = () => changed((count) => count + 1);
    listeners.add(listener);
    return () => void listeners.delete(listener);
  }, []);
  const note = notes.get(card);
  return note && note.until > Date.now() ? note : null;
}
