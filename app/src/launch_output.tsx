// A launch's output as it runs: what it printed (its last MiB), asked again
// every second until its exit code is there, then how it ended.
import { useEffect, useState } from 'preact/hooks';
import type { Card } from './api';

const kLook = 1000;

interface Seen {
  text: string | null; // null: no output kept (it ran in a terminal window)
  exit: number | null; // null while it runs
}

async function look(card: string): Promise<Seen> {
  const [log, exit] = await Promise.all([
    fetch(`/app/launches/${encodeURIComponent(card)}.log`).catch(() => null),
    fetch(`/app/launches/${encodeURIComponent(card)}.exit`).catch(() => null),
  ]);
  const code = exit?.ok ? Number.parseInt(await exit.text(), 10) : Number.NaN;
  return { text: log?.ok ? await log.text() : null, exit: Number.isFinite(code) ? code : null };
}

function endedWith(code: number): string {
  if (code === 0) return 'Ended: exit code 0.';
  if (code === 124) return 'Stopped: it ran past its time limit (exit code 124).';
  if (code > 128 && code < 160) return `Ended by signal ${code - 128} (exit code ${code}).`;
  return `Failed: exit code ${code}.`;
}

export function LaunchOutput({ card, onClose }: { card: Card; onClose: () => void }) {
  const [seen, setSeen] = useState<Seen | null>(null);
  useEffect(() => {
    let open = true;
    let next: ReturnType<typeof setTimeout> | undefined;
    const again = async () => {
      const now = await look(card.id);
      if (!open) return;
      setSeen(now);
      if (now.exit === null && now.text !== null) next = setTimeout(again, kLook);
    };
    void again();
    return () => {
      open = false;
      clearTimeout(next);
    };
  }, [card.id, card.started?.length]);
  const state =
    seen === null
      ? 'Reading its output…'
      : seen.text === null
        ? 'No output was kept: the command ran in a terminal window.'
        : seen.exit === null
          ? 'Running: the output follows as it prints.'
          : endedWith(seen.exit);
  return (
    <div class="viewer" role="dialog" aria-label={`Output of ${card.title}`} onClick={onClose}>
      <h2 dir="auto">{card.title}</h2>
      <p role="status" class={`launch-state${seen?.exit ? ' failed' : ''}`}>
        {state}
      </p>
      {seen?.text !== null && seen !== null && (
        <pre class="output" onClick={(event) => event.stopPropagation()}>
          {seen.text || 'The command has printed nothing yet.'}
        </pre>
      )}
    </div>
  );
}
