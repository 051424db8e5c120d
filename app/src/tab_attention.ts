// Attention in a browser tab, where no window host tells the desktop: the
// page's own notification of each card that newly waits while the tab is
// out of sight (once the user allowed them), taken back once the card is
// answered; and, when the user asked for it, a short sound with it. In the
// window host, the host's desktop notifications do both.
import { useEffect, useRef } from 'preact/hooks';
import type { WaitingEntry } from './waiting_list';
import { inWindowHost } from './window_host';

export const tabNotificationsOffered = (): boolean => !inWindowHost() && typeof Notification !== 'undefined';

// Asks the browser to let the page notify; whether it may.
export async function allowTabNotifications(): Promise<boolean> {
  if (!tabNotificationsOffered()) return false;
  return (await Notification.requestPermission()) === 'granted';
}

let sounds: AudioContext | null = null;

// Two soft notes, made here: no sound file to fetch.
export function chime(): void {
  try {
    sounds ??= new AudioContext();
    const start = sounds.currentTime;
    for (const [at, pitch] of [
      [0, 880],
      [0.14, 1320],
    ] as const) {
      const tone = sounds.createOscillator();
      const level = sounds.createGain();
      tone.frequency.value = pitch;
      level.gain.setValueAtTime(0.0001, start + at);
      level.gain.exponentialRampToValueAtTime(0.2, start + at + 0.02);
      level.gain.exponentialRampToValueAtTime(0.0001, start + at + 0.3);
      tone.connect(level).connect(sounds.destination);
      tone.start(start + at);
      tone.stop(start + at + 0.32);
    }
  } catch {
    // A browser without sound: the notification still tells.
  }
}

const outOfSight = () => document.visibilityState === 'hidden' || !document.hasFocus();

export function useTabAttention(waiting: WaitingEntry[], drawn: boolean, sound: boolean, show: (card: string) => void) {
  const known = useRef<Set<string> | null>(null);
  const shown = useRef(new Map<string, Notification>());
  useEffect(() => {
    if (inWindowHost() || !drawn) return;
    const now = new Set(waiting.map((entry) => entry.card.id));
    // What waited when the page opened is on the board it shows.
    const before = known.current;
    known.current = now;
    for (const [card, notification] of shown.current) {
      if (now.has(card)) continue;
      notification.close();
      shown.current.delete(card);
    }
    if (!before || !outOfSight()) return;
    const fresh = waiting.filter((entry) => !before.has(entry.card.id));
    if (fresh.length === 0) return;
    if (sound) chime();
    if (!tabNotificationsOffered() || Notification.permission !== 'granted') return;
    for (const entry of fresh) {
      const notification = new Notification(entry.lane, { body: entry.card.title, tag: entry.card.id });
      notification.onclick = () => {
        window.focus();
        show(entry.card.id);
        notification.close();
      };
      shown.current.set(entry.card.id, notification);
    }
  }, [waiting, drawn, sound]);
}
