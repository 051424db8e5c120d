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

// Drops pointer clicks on a card of the root that came under a still pointer
// (moved or appeared there) within the last half second, unless the pointer
// moved after it did (the user aimed at it); a key's click, aimed at the
// focused card, goes on. Only the card under the pointer is looked at after
// each draw, so a big board costs no more than a small one.
export function useClicksOnlyWhereAimed(root: { current: HTMLElement | null }) {
  const pointer = useRef({ x: -1, y: -1, movedAt: 0 });
  // The card under the pointer, and since when it is.
  const under = useRef<{ card: string | null; since: number }>({ card: null, since: 0 });
  const cardAt = (element: Element | null | undefined) =>
    (element?.closest?.('[data-card]') as HTMLElement | null)?.dataset.card ?? null;
  useLayoutEffect(() => {
    const { x, y } = pointer.current;
    if (x < 0 || !root.current) return;
    const card = cardAt(document.elementFromPoint(x, y));
    if (card !== under.current.card) under.current = { card, since: performance.now() };
  });
  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      const last = pointer.current;
      if (event.clientX !== last.x || event.clientY !== last.y) {
        pointer.current = { x: event.clientX, y: event.clientY, movedAt: performance.now() };
        under.current = { card: cardAt(event.target as Element | null), since: pointer.current.movedAt };
      }
    };
    const onClick = (event: MouseEvent) => {
      if (event.detail === 0) return;
      const card = cardAt(event.target as Element | null);
      const { card: still, since } = under.current;
      if (card !== null && card === still && since > pointer.current.movedAt && performance.now() - since < kSettleMs) {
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
