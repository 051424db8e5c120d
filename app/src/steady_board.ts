// Nothing the user did not aim at is ever acted on: while the pointer is
// over the board (and for a moment after an act) projects and lanes keep
// the order they had, and a click on a card that moved in under a pointer
// that has not moved since, within the last half second, is dropped.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { ProjectGroup } from './lanes';

// How long after it moved a card takes no click.
export const kSettleMs = 500;
// How long after an act the order holds, even with the pointer gone.
const kHoldAfterActMs = 1500;

// The groups in the order last shown, lanes too; what is new goes last.
export function inShownOrder(groups: ProjectGroup[], shown: readonly string[]): ProjectGroup[] {
  const rank = new Map(shown.map((id, index) => [id, index] as const));
  const place = (id: string) => rank.get(id) ?? Number.MAX_SAFE_INTEGER;
  const byPlace = (a: { key: string }, b: { key: string }) => place(a.key) - place(b.key);
  return groups
    .map((group) => ({
      key: `project:${group.id}`,
      group: {
        ...group,
        lanes: group.lanes
          .map((lane) => ({ key: `lane:${lane.id}`, lane }))
          .sort(byPlace)
          .map((entry) => entry.lane),
      },
    }))
    .sort(byPlace)
    .map((entry) => entry.group);
}

function orderOf(groups: ProjectGroup[]): string[] {
  return groups.flatMap((group) => [`project:${group.id}`, ...group.lanes.map((lane) => `lane:${lane.id}`)]);
}

// The groups as the user may see them now, whether the board holds still,
// and a call that notes an act.
export function useSteadyOrder(groups: ProjectGroup[]): { groups: ProjectGroup[]; steady: boolean; acted: () => void } {
  const [pointerIn, setPointerIn] = useState(false);
  const [holding, setHolding] = useState(false);
  const release = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => {
    const enter = () => setPointerIn(true);
    const leave = () => setPointerIn(false);
    document.documentElement.addEventListener('pointerenter', enter);
    document.documentElement.addEventListener('pointerleave', leave);
    return () => {
      document.documentElement.removeEventListener('pointerenter', enter);
      document.documentElement.removeEventListener('pointerleave', leave);
      clearTimeout(release.current);
    };
  }, []);
  const shown = useRef<string[]>([]);
  const steady = pointerIn || holding;
  const ordered = steady && shown.current.length > 0 ? inShownOrder(groups, shown.current) : groups;
  shown.current = orderOf(ordered);
  const acted = () => {
    setHolding(true);
    clearTimeout(release.current);
    release.current = setTimeout(() => setHolding(false), kHoldAfterActMs);
  };
  return { groups: ordered, steady, acted };
}

// Drops pointer clicks on a card of the root that moved (or appeared) within
// the last half second, unless the pointer moved after it did (the user
// aimed at it); a key's click, aimed at the focused card, goes on.
export function useClicksOnlyWhereAimed(root: { current: HTMLElement | null }) {
  const places = useRef(new Map<string, { top: number; left: number; movedAt: number }>());
  const pointer = useRef({ x: -1, y: -1, movedAt: 0 });
  useLayoutEffect(() => {
    const now = performance.now();
    const seen = new Map<string, { top: number; left: number; movedAt: number }>();
    for (const card of root.current?.querySelectorAll<HTMLElement>('[data-card]') ?? []) {
      const id = card.dataset.card ?? '';
      const box = card.getBoundingClientRect();
      const top = box.top + window.scrollY;
      const left = box.left + window.scrollX;
      const before = places.current.get(id);
      const moved = !before || Math.abs(before.top - top) > 2 || Math.abs(before.left - left) > 2;
      seen.set(id, { top, left, movedAt: moved ? now : before.movedAt });
    }
    places.current = seen;
  });
  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      const last = pointer.current;
      if (event.clientX !== last.x || event.clientY !== last.y) {
        pointer.current = { x: event.clientX, y: event.clientY, movedAt: performance.now() };
      }
    };
    const onClick = (event: MouseEvent) => {
      if (event.detail === 0) return;
      const card = (event.target as Element | null)?.closest?.('[data-card]') as HTMLElement | null;
      const place = card && places.current.get(card.dataset.card ?? '');
      const movedIn = place && place.movedAt > pointer.current.movedAt;
      if (place && movedIn && performance.now() - place.movedAt < kSettleMs) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    document.addEventListener('pointermove', onMove, true);
    document.addEventListener('click', onClick, true);
    return () => {
      document.removeEventListener('pointermove', onMove, true);
      document.removeEventListener('click', onClick, true);
    };
  }, []);
}
