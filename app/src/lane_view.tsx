// One agent session's lane: its cards and its work, and whether it looks live.
import { useState } from 'preact/hooks';
import type { Card, LaneChannel, ShotSource } from './api';
import type { ActSender } from './card_view';
import { CardView } from './card_view';
import { useNow } from './countdown';
import { kQuietAfter, type Lane } from './lanes';
import { useLingeringCards } from './lingering_cards';
import { MessageBox } from './message_box';
import { memoized, sameItems } from './memoized';
import { clockTime, parseTime, span } from './time';
import { ScreenshotSender } from './screenshot_sender';
import { WorkView } from './work_view';

export type ShotSender = (session: string, source: ShotSource, note: string) => Promise<boolean>;

// Drawn again only when the lane's records or what it is given changed: on
// a big board a change redraws its own lane alone.
export const LaneView = memoized(LaneViewOf, (before, now) => {
  const a = before.lane;
  const b = now.lane;
  return (
    a.id === b.id &&
    a.name === b.name &&
    a.session === b.session &&
    a.waiting === b.waiting &&
    a.lastSign === b.lastSign &&
    a.muted === b.muted &&
    a.ended === b.ended &&
    sameItems(a.open, b.open) &&
    sameItems(a.settled, b.settled) &&
    sameItems(a.work, b.work) &&
    sameItems(a.screenshots, b.screenshots) &&
    before.channel?.state === now.channel?.state &&
    before.channel?.since === now.channel?.since &&
    before.send === now.send &&
    before.sendShot === now.sendShot &&
    before.onImage === now.onImage &&
    before.onOutput === now.onOutput &&
    before.onMute === now.onMute
  );
});

function LaneViewOf({
  lane,
  channel,
  send,
  sendShot,
  onImage,
  onOutput,
  onMute,
}: {
  lane: Lane;
  channel?: LaneChannel;
  send: ActSender;
  sendShot: ShotSender;
  onImage: (src: string, caption: string) => void;
  onOutput: (card: Card) => void;
  onMute: (lane: string, on: boolean) => void;
}) {
  const [showSettled, setShowSettled] = useState(false);
  const [sending, setSending] = useState(false);
  const [writing, setWriting] = useState(false);
  const { shown: cards, lingering } = useLingeringCards(lane.open, lane.settled);
  const settled = lingering.size > 0 ? lane.settled.filter((card) => !lingering.has(card.id)) : lane.settled;
  const session = lane.session;
  const gone = lane.ended;
  const check = session?.live_check;
  const asked = parseTime(check?.asked);
  const hasOpen =
    lane.open.length > 0 || lane.work.some((w) => (w.state === 'running' || w.state === 'queued') && !w.dismissed_at);
  if (lane.muted) {
    return (
      <section class="lane muted" aria-label={`Lane ${lane.name}, muted`} data-lane={lane.id}>
        <header class="lane-head">
          <h2>{lane.name}</h2>
          <span class="lane-state">muted{lane.waiting > 0 ? ` · ${lane.waiting} waiting` : ''}</span>
          <span class="lane-tools">
            <button type="button" class="quiet small" onClick={() => onMute(lane.id, false)}>
              Unmute
            </button>
          </span>
        </header>
      </section>
    );
  }
  return (
    <section
      class={`lane${lane.waiting ? ' waiting' : ''}${gone ? ' ended' : ''}`}
      aria-label={gone ? `Lane ${lane.name}, ended` : `Lane ${lane.name}`}
      data-lane={lane.id}
    >
      <header class="lane-head">
        <h2>{lane.name}</h2>
        {lane.waiting > 0 && (
          <span class="count" aria-label={`${lane.waiting} waiting on you`}>
            {lane.waiting}
          </span>
        )}
        {gone ? (
          <span class="lane-state">ended</span>
        ) : check && asked !== null ? (
          <span class="lane-state checking">asked if still live at {clockTime(asked)}</span>
        ) : (
          <QuietState lane={lane} canAsk={hasOpen} send={send} />
        )}
        {channel?.state === 'ended' && <span class="lane-state">Claude Code session ended</span>}
        <span class="lane-tools">
          {channel?.state === 'reachable' && (
            <button
              type="button"
              class="quiet small"
              aria-expanded={writing}
              title="Write to this lane's Claude Code session"
              onClick={() => setWriting(!writing)}
            >
              Message
            </button>
          )}
          {!gone && (
            <button type="button" class="quiet small" aria-expanded={sending} onClick={() => setSending(!sending)}>
              Screenshot
            </button>
          )}
          <button
            type="button"
            class="quiet small"
            title="Fold this lane away and stop counting what waits in it"
            onClick={() => onMute(lane.id, true)}
          >
            Mute
          </button>
        </span>
      </header>
      {gone && (
        <p class="notice ended" role="status">
          This agent has left: no agent reads what you answer, start or dismiss here, unless it comes back.
        </p>
      )}
      {session?.waits_in_terminal && !gone && (
        <p class="notice in-terminal" role="status">
          <strong dir="auto">{lane.name}</strong> waits for you in its terminal:{' '}
          <span dir="auto">{session.waits_in_terminal}</span>
        </p>
      )}
      {session?.wakes_held_since && !gone && (
        <p class="notice held" role="status">
          Claude Code holds this agent's wake-ups: type in its terminal and it reads your answers.
        </p>
      )}
      {writing && channel?.state === 'reachable' && (
        <MessageBox session={lane.id} latestShot={lane.screenshots[0]} onClose={() => setWriting(false)} />
      )}
      {sending && <ScreenshotSender session={lane.id} onSend={sendShot} onClose={() => setSending(false)} />}
      <div class="cards" role="list">
        {cards.map((card) => (
          <div role="listitem" key={card.id}>
            <CardView card={card} send={send} onImage={onImage} onOutput={onOutput} />
          </div>
        ))}
      </div>
      <WorkList work={lane.work} send={send} agentLeft={gone} quietSince={lane.lastSign} />
      {lane.screenshots.slice(0, 3).map((shot) => (
        <div class="shot" key={shot.id} data-screenshot={shot.id}>
          <button
            type="button"
            class="thumb"
            aria-label="Open screenshot"
            onClick={() => onImage(`/app/${shot.file}`, shot.note)}
          >
            <img src={`/app/${shot.file}`} alt={shot.note || 'Screenshot'} loading="lazy" />
          </button>
          <span>
            Screenshot{shot.window_title ? ` of ${shot.window_title}` : ''}
            {parseTime(shot.taken) !== null ? ` · ${clockTime(parseTime(shot.taken)!)}` : ''} ·{' '}
            {shot.delivered ? 'given to the agent' : 'waiting for the agent'}
            {shot.note && (
              <span class="shot-note" dir="auto">
                {shot.note}
              </span>
            )}
          </span>
        </div>
      ))}
      {settled.length > 0 && (
        <div class="settled-list">
          <button type="button" class="link" aria-expanded={showSettled} onClick={() => setShowSettled(!showSettled)}>
            {showSettled ? 'Hide' : 'Show'} {settled.length} settled
          </button>
          {/* Beside the button, not in it: the button keeps its place while the agent is told. */}
          {settled.some((c) => c.unread) && (
            <span class="untold">
              {gone ? ' (its agent left before it was told of some)' : ' (agent not told of some yet)'}
            </span>
          )}
          {showSettled &&
            settled.map((card) => (
              <CardView card={card} send={send} onImage={onImage} onOutput={onOutput} key={card.id} />
            ))}
        </div>
      )}
    </section>
  );
}

// Running work in full; work on deck up to a few, the rest and ended work
// behind a button, so that a busy lane stays short.
const kDeckShown = 3;

function WorkList({
  work,
  send,
  agentLeft,
  quietSince,
}: {
  work: Lane['work'];
  send: ActSender;
  agentLeft: boolean;
  quietSince: number;
}) {
  const [showAll, setShowAll] = useState(false);
  if (work.length === 0) return null;
  const running = work.filter((w) => w.state === 'running');
  const queued = work.filter((w) => w.state === 'queued');
  const ended = work.filter((w) => w.state === 'done' || w.state === 'failed');
  const shown = showAll ? work : [...running, ...queued.slice(0, kDeckShown)];
  const hidden = work.length - shown.length;
  return (
    <div class="work-list" aria-label="Work in flight">
      {shown.map((item) => (
        <WorkView item={item} send={send} agentLeft={agentLeft} laneQuietSince={quietSince} key={item.work} />
      ))}
      {(hidden > 0 || showAll) && (
        <button type="button" class="link" aria-expanded={showAll} onClick={() => setShowAll(!showAll)}>
          {showAll
            ? 'Show less'
            : [
                queued.length > kDeckShown ? `${queued.length - kDeckShown} more on deck` : '',
                ended.length ? `${ended.length} ended` : '',
              ]
                .filter(Boolean)
                .join(', ')}
        </button>
      )}
    </div>
  );
}

// How long the lane has been quiet, and, once it may be stale, a button
// that asks its agent which of its items are still live.
function QuietState({ lane, canAsk, send }: { lane: Lane; canAsk: boolean; send: ActSender }) {
  const now = useNow();
  if (lane.lastSign === 0 || now - lane.lastSign <= kQuietAfter) return null;
  return (
    <>
      <span class="lane-state">quiet for {span(now - lane.lastSign)}</span>
      {canAsk && (
        <button
          type="button"
          class="quiet small"
          title="Asks the agent at its next call which of its cards and work are still live."
          onClick={() => send({ act: 'check', session: lane.id })}
        >
          Still live?
        </button>
      )}
    </>
  );
}
