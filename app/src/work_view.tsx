// Work in flight: a running item's progress and time left, queued work with
// its forecast start, ended work briefly.
import type { Work } from './api';
import type { ActSender } from './card_view';
import { Ticking, useNow } from './countdown';
import { FlairChips } from './flair';
import { kQuietAfter } from './lanes';
import { Words } from './words';
import { clockTime, parseTime, span, timeLeft } from './time';

function runningTime(item: Work, now: number): string {
  const eta = parseTime(item.eta_at);
  const low = parseTime(item.eta_low_at);
  if (eta === null) return '';
  if (low !== null && low < eta) {
    return low > now ? `${span(low - now)} to ${span(eta - now)} left` : timeLeft(eta, now);
  }
  return timeLeft(eta, now);
}

function startLine(item: Work): string {
  const start = parseTime(item.predicted_start_at);
  if (start !== null) return `starts about ${clockTime(start)}`;
  return item.start_note ?? '';
}

// Work looks stale once it is past its estimate (or, queued, past its
// forecast start), or once its lane has been quiet for a while: only then is
// it offered to be dismissed as stale.
function StaleDismiss({ item, laneQuietSince, send }: { item: Work; laneQuietSince: number; send: ActSender }) {
  const now = useNow();
  const due = parseTime(item.state === 'running' ? item.eta_at : item.predicted_start_at);
  const stale = (due !== null && due < now) || (laneQuietSince > 0 && now - laneQuietSince > kQuietAfter);
  if (!stale) return null;
  return (
    <button
      type="button"
      class="quiet small"
      title="The agent's next update of this item fails and asks it to finish the item or start new work."
      onClick={() => send({ act: 'dismiss_work', work: item.work })}
    >
      Dismiss as stale
    </button>
  );
}

// agentLeft: the lane's agent said goodbye, so its work no longer moves and
// nothing counts down. laneQuietSince: the lane's last sign of life.
export function WorkView({
  item,
  send,
  agentLeft = false,
  laneQuietSince = 0,
}: {
  item: Work;
  send: ActSender;
  agentLeft?: boolean;
  laneQuietSince?: number;
}) {
  const dismissed = Boolean(item.dismissed_at);
  const live = (item.state === 'running' || item.state === 'queued') && !dismissed;
  const percent = Math.round(Math.min(1, Math.max(0, item.progress || 0)) * 100);
  // Work on deck is one short line: what it is and when it starts (its
  // words on hover), so that a long queue does not push the lanes apart.
  if (item.state === 'queued' && !dismissed) {
    const when = [item.subtask, agentLeft ? 'not starting: its agent left' : startLine(item)]
      .filter(Boolean)
      .join(' · ');
    return (
      <div class="work state-queued" tabIndex={0} data-work={item.work} title={item.words || undefined}>
        <div class="work-row">
          <span class="deck">On deck</span>
          <span class="work-title" dir="auto">
            {item.title}
          </span>
          <FlairChips flair={item.flair} />
          {when && <span class="when">{when}</span>}
        </div>
        <StaleDismiss item={item} laneQuietSince={laneQuietSince} send={send} />
      </div>
    );
  }
  return (
    <div class={`work state-${item.state}${dismissed ? ' dismissed' : ''}`} tabIndex={0} data-work={item.work}>
      <div class="work-head">
        <span class="work-title" dir="auto">
          {item.title}
        </span>
        <FlairChips flair={item.flair} />
      </div>
      {item.state === 'running' && (
        <>
          <div
            class="bar"
            role="progressbar"
            aria-label={item.title}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <span style={{ width: `${percent}%` }} />
          </div>
          <div class="work-line">
            <span>{item.subtask || `${percent}%`}</span>
            <span class="left">
              {agentLeft ? 'stopped: its agent left' : <Ticking render={(now) => runningTime(item, now)} />}
            </span>
          </div>
        </>
      )}
      {(item.state === 'done' || item.state === 'failed') && (
        <div class="work-line">{item.state === 'done' ? 'Done' : 'Failed'}</div>
      )}
      {item.words && <Words words={item.words} class="words work-words" />}
      {dismissed && live === false && item.state !== 'done' && item.state !== 'failed' && (
        <div class="work-line">Dismissed as possibly stale: the agent is told at its next update.</div>
      )}
      {live && <StaleDismiss item={item} laneQuietSince={laneQuietSince} send={send} />}
    </div>
  );
}
