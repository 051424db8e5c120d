// The board arranged as the window shows it: projects, their lanes, and in
// each lane what waits on the user first.
import type { BoardView, Card, Project, Screenshot, Session, UserAct, Work } from './api';
import { parseTime } from './time';

// A lane quiet for this long may be stale: the user can ask whether it is live.
export const kQuietAfter = 30 * 60_000;

export interface Lane {
  id: string;
  name: string;
  session?: Session;
  open: Card[]; // what waits on the user first, then the rest still open, oldest first
  settled: Card[]; // acted on, newest first
  work: Work[]; // running, then queued, then ended
  screenshots: Screenshot[]; // newest first
  waiting: number; // open cards that wait on the user
  lastSign: number; // the latest of the lane's signs of life
  muted: boolean; // folded to its head, last, and not counted as waiting on the user
  ended: boolean; // its agent said goodbye: nothing done here reaches it, nothing counts as waiting
}

export interface ProjectGroup {
  id: string;
  name: string;
  color?: string;
  lanes: Lane[];
  waiting: number;
}

export function kindOf(card: Card): string {
  return ['question', 'launch', 'note', 'update', 'info'].includes(card.kind) ? card.kind : 'note';
}

// As the server tells it: the board's rule is kept there alone.
export function waitsOnUser(card: Card): boolean {
  return card.waits_on_user === true;
}

// The user's act the card allows now, as the server tells it.
export function allows(card: Card, act: UserAct): boolean {
  return card.acts?.includes(act) ?? false;
}

const workOrder: Record<string, number> = { running: 0, queued: 1, done: 2, failed: 2 };
// Names in the user's own order, as localeCompare gives it, with one
// collator made once rather than one for each comparison.
const byName = new Intl.Collator().compare;

export function arrange(view: BoardView, muted: ReadonlySet<string> = new Set()): ProjectGroup[] {
  const board = view.board;
  const lanes = new Map<string, Lane>();
  const sessions = new Map((board.sessions ?? []).map((s) => [s.id, s] as const));
  const laneOf = (id: string): Lane => {
    let lane = lanes.get(id);
    if (!lane) {
      const session = sessions.get(id);
      lane = {
        id,
        name: session?.name || id,
        session,
        open: [],
        settled: [],
        work: [],
        screenshots: [],
        waiting: 0,
        lastSign: 0,
        muted: muted.has(id),
        ended: session?.state === 'gone',
      };
      lane.lastSign = parseTime(session?.seen) ?? 0;
      lanes.set(id, lane);
    }
    return lane;
  };
  for (const session of board.sessions ?? []) laneOf(session.id);
  for (const card of board.cards ?? []) {
    const lane = laneOf(card.from);
    // A started launch stays in view while it may be started again.
    if (card.status === 'open' || allows(card, 'start')) lane.open.push(card);
    else lane.settled.push(card);
    if (waitsOnUser(card) && !lane.ended) lane.waiting += 1;
  }
  for (const item of board.work ?? []) laneOf(item.session).work.push(item);
  for (const shot of board.screenshots ?? []) lanes.get(shot.session)?.screenshots.unshift(shot);

  const groups = new Map<string, ProjectGroup>();
  const projects = new Map((board.projects ?? []).map((p: Project) => [p.id, p] as const));
  for (const lane of lanes.values()) {
    // A lane that has left and holds nothing open is folded away.
    const live = lane.open.length > 0 || lane.work.some((w) => w.state === 'running' || w.state === 'queued');
    if (lane.ended && !live) continue;
    if (!lane.session && !live && lane.settled.length === 0) continue;
    lane.open.sort((a, b) => Number(waitsOnUser(b)) - Number(waitsOnUser(a)));
    lane.settled.reverse();
    lane.work.sort((a, b) => workOrder[a.state] - workOrder[b.state]);
    const projectId = lane.session?.project ?? lane.open[0]?.project ?? lane.settled[0]?.project ?? '';
    let group = groups.get(projectId);
    if (!group) {
      const project = projects.get(projectId);
      group = {
        id: projectId,
        name: project?.name || projectId || 'No project',
        color: project?.color,
        lanes: [],
        waiting: 0,
      };
      groups.set(projectId, group);
    }
    group.lanes.push(lane);
    if (!lane.muted) group.waiting += lane.waiting;
  }
  const list = [...groups.values()];
  for (const group of list) {
    group.lanes.sort(
      (a, b) =>
        Number(a.muted) - Number(b.muted) ||
        Number(a.ended) - Number(b.ended) ||
        b.waiting - a.waiting ||
        b.lastSign - a.lastSign ||
        byName(a.name, b.name),
    );
  }
  return list.sort((a, b) => b.waiting - a.waiting || byName(a.name, b.name));
}
