// The screenshot the window host's desktop-wide key (Ctrl+Shift+F12) took of
// the app the user was in: offered at the top of the board, to be sent to a
// lane the user picks (first the lane of the oldest card that waits on them,
// else the lane heard from last).
import { useEffect, useState } from 'preact/hooks';
import type { ShotSource } from './api';
import type { ProjectGroup } from './lanes';
import { ScreenshotSender, type ShotLane } from './screenshot_sender';
import type { WaitingEntry } from './waiting_list';
import { onHostCall } from './window_host';

interface KeyShot {
  image?: Blob;
  title?: string;
  problem?: string;
  taken: number; // tells one press from the next
}

function pictureOf(base64: string): Blob {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new Blob([bytes], { type: 'image/png' });
}

export function KeyScreenshot({
  groups,
  waiting,
  onSend,
}: {
  groups: ProjectGroup[];
  waiting: WaitingEntry[];
  onSend: (session: string, source: ShotSource, note: string) => Promise<boolean>;
}) {
  const [shot, setShot] = useState<KeyShot | null>(null);
  useEffect(
    () =>
      onHostCall('screenshot', ({ png, title, problem }) =>
        setShot({
          image: typeof png === 'string' ? pictureOf(png) : undefined,
          title: typeof title === 'string' ? title : undefined,
          problem: typeof problem === 'string' ? problem : undefined,
          taken: Date.now(),
        }),
      ),
    [],
  );
  if (!shot) return null;
  const live = groups.flatMap((group) => group.lanes.filter((lane) => !lane.ended).map((lane) => ({ lane, group })));
  const lanes: ShotLane[] = live.map(({ lane, group }) => ({ id: lane.id, name: lane.name, project: group.name }));
  const close = () => setShot(null);
  if (!shot.image || lanes.length === 0) {
    return (
      <section class="key-shot" role="alertdialog" aria-label="Screenshot">
        <p>{shot.problem ?? 'No agent is on the board to send a screenshot to.'}</p>
        <button type="button" class="quiet small" onClick={close}>
          Close
        </button>
      </section>
    );
  }
  const lastHeard = live.reduce((best, entry) => (entry.lane.lastSign > best.lane.lastSign ? entry : best), live[0]);
  const first =
    waiting.find((entry) => lanes.some((lane) => lane.id === entry.card.from))?.card.from ?? lastHeard.lane.id;
  return (
    <section class="key-shot" role="dialog" aria-label="Send the screenshot">
      <h2>Screenshot of {shot.title ? <span dir="auto">{shot.title}</span> : 'the focused app'}</h2>
      <ScreenshotSender
        key={shot.taken}
        session={first}
        lanes={lanes}
        initial={{ image: shot.image, title: shot.title }}
        onSend={onSend}
        onClose={close}
      />
    </section>
  );
}
