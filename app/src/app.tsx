// The whole window: the board's lanes by project, the notices above them,
// and the messages of acts the board refused.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  type Act,
  type AppSettings,
  type BoardView,
  type Card,
  type LaneChannel,
  type ShotSource,
  type UpdateSources,
  loadChannels,
  loadSettings,
  loadUpdateSources,
  saveSettings,
  sendAct,
  sendScreenshot,
} from './api';
import { arrange } from './lanes';
import { LaneView } from './lane_view';
import { focusedCard, moveFocus } from './keyboard';
import { colorOf } from './flair';
import { KeyHelp } from './key_help';
import { ReleaseOffer } from './release_offer';
import { useClicksOnlyWhereAimed, useSteadyOrder } from './steady_board';
import { WaitingList, nextWaiting, showCard, useSteadyWaiting, waitingCards } from './waiting_list';
import { SettingsPanel } from './settings_panel';
import { useTabAttention } from './tab_attention';
import { KeyScreenshot } from './key_screenshot';
import { LaunchOutput } from './launch_output';
import { sayOnCard } from './card_notes';

export type Connection = 'connecting' | 'live' | 'lost';

export interface AppProps {
  view: BoardView | null;
  failure: string | null;
  connection: Connection;
}

interface Message {
  id: number;
  text: string;
}

let messageCount = 0;
const kFirstLanes = 4;
const kMoreLanes = 8;

const kReleaseLook = 10 * 60 * 1000;
const kChannelLook = 10 * 1000;
const kNoSettings: AppSettings = { claude_config_folders: [], muted_lanes: [], sound: false, dock: 'plain' };

export function App({ view, failure, connection }: AppProps) {
  const [settings, setSettings] = useState<AppSettings>(kNoSettings);
  const [showSettings, setShowSettings] = useState(false);
  const [showKeys, setShowKeys] = useState(false);
  useEffect(() => {
    loadSettings().then((loaded) => loaded && setSettings(loaded));
  }, []);
  // A later release is looked for rarely; asking the server now and then is enough.
  const [updateSources, setUpdateSources] = useState<UpdateSources>({ staged: null, checkout: null });
  const stagedRelease = updateSources.staged;
  useEffect(() => {
    const look = () => loadUpdateSources().then(setUpdateSources);
    look();
    const every = setInterval(look, kReleaseLook);
    return () => clearInterval(every);
  }, []);
  // The lanes whose agent can be written to: asked again as the board
  // changes (at most every two seconds) and now and then.
  const [channels, setChannels] = useState<Record<string, LaneChannel>>({});
  const lastChannelLook = useRef(0);
  useEffect(() => {
    const look = () => {
      lastChannelLook.current = Date.now();
      loadChannels().then(setChannels);
    };
    const every = setInterval(look, kChannelLook);
    return () => clearInterval(every);
  }, []);
  useEffect(() => {
    const wait = Math.max(0, lastChannelLook.current + 2000 - Date.now());
    const next = setTimeout(() => {
      lastChannelLook.current = Date.now();
      loadChannels().then(setChannels);
    }, wait);
    return () => clearTimeout(next);
  }, [view]);
  const muted = useMemo(() => new Set(settings.muted_lanes), [settings]);
  const arranged = useMemo(() => (view ? arrange(view, muted) : []), [view, muted]);
  const { groups, steady, acted } = useSteadyOrder(arranged);
  const [messages, setMessages] = useState<Message[]>([]);
  const [image, setImage] = useState<{ src: string; caption: string } | null>(null);
  const root = useRef<HTMLDivElement>(null);
  useClicksOnlyWhereAimed(root);
  // What waits on the user, as last drawn, for the keys and for the focus
  // after an act.
  const waitingRef = useRef<ReturnType<typeof waitingCards>>([]);
  // Whether the user last worked with the keys rather than the pointer.
  const byKeys = useRef(false);
  useEffect(() => {
    const keys = () => (byKeys.current = true);
    const pointer = () => (byKeys.current = false);
    window.addEventListener('keydown', keys, true);
    window.addEventListener('pointerdown', pointer, true);
    return () => {
      window.removeEventListener('keydown', keys, true);
      window.removeEventListener('pointerdown', pointer, true);
    };
  }, []);
  // A large board is drawn a screenful first, the rest lanes by lanes in the
  // frames after, so that the window shows what waits on the user at once.
  const [laneLimit, setLaneLimit] = useState(kFirstLanes);
  const laneCount = groups.reduce((sum, group) => sum + group.lanes.length, 0);
  useEffect(() => {
    if (laneLimit >= laneCount) return;
    // After the frame that shows what is drawn so far.
    let next: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      next = setTimeout(() => setLaneLimit((limit) => limit + kMoreLanes), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(next);
    };
  }, [laneLimit, laneCount]);

  // "#card=ID" (from a notification of the window host): that card in view.
  const [wanted, setWanted] = useState<string | null>(null);
  useEffect(() => {
    const take = () => {
      const found = /^#card=(.+)$/.exec(location.hash);
      if (found) setWanted(decodeURIComponent(found[1]));
    };
    take();
    window.addEventListener('hashchange', take);
    return () => window.removeEventListener('hashchange', take);
  }, []);
  useEffect(() => {
    if (!wanted) return;
    const card = [...(root.current?.querySelectorAll<HTMLElement>('[data-card]') ?? [])].find(
      (element) => element.dataset.card === wanted,
    );
    if (!card) return;
    card.scrollIntoView({ block: 'center' });
    card.focus();
    setWanted(null);
    history.replaceState(null, '', location.pathname);
  });

  const tell = useCallback((text: string) => {
    const message = { id: ++messageCount, text };
    setMessages((shown) => [...shown.slice(-2), message]);
    setTimeout(() => setMessages((shown) => shown.filter((m) => m.id !== message.id)), 8000);
  }, []);
  const send = useCallback(async (act: Act) => {
    acted();
    // An act on the focused card moves the focus on to the next waiting one.
    const from = focusedCard();
    const outcome = await sendAct(act);
    // Said on the card while it is drawn; else where the messages go.
    const onCard = 'card' in act && root.current?.querySelector(`[data-card="${CSS.escape(act.card)}"]`);
    if (outcome.refused) {
      if (onCard) sayOnCard(act.card, outcome.refused, true);
      else tell(outcome.refused);
    } else if (outcome.runs && 'card' in act) {
      sayOnCard(act.card, `Started ${outcome.runs}.`);
    }
    if (!outcome.refused && from && 'card' in act && act.card === from) {
      const next = nextWaiting(waitingRef.current, from);
      // Only while the focus is still where the act was: never away from
      // where the user has gone meanwhile.
      const stillThere = () => focusedCard() === from || document.activeElement === document.body;
      if (next && next !== from) {
        requestAnimationFrame(() => stillThere() && showCard(root.current, next, byKeys.current));
      }
    }
    return !outcome.refused;
  }, []);
  const sendShot = useCallback(async (session: string, source: ShotSource, note: string) => {
    const outcome = await sendScreenshot(session, source, note);
    tell(outcome.refused ?? 'Sent: the agent gets the screenshot when it next stops or calls.');
    return !outcome.refused;
  }, []);
  const changeSettings = useCallback(async (change: Partial<AppSettings>) => {
    const saved = await saveSettings(change);
    if ('refused' in saved) return saved.refused;
    setSettings(saved);
    return null;
  }, []);
  const mute = useCallback(
    async (lane: string, on: boolean) => {
      const others = settings.muted_lanes.filter((id) => id !== lane);
      const refused = await changeSettings({ muted_lanes: on ? [...others, lane] : others });
      if (refused) tell(refused);
    },
    [settings, changeSettings],
  );
  const openImage = useCallback((src: string, caption: string) => setImage({ src, caption }), []);
  const [output, setOutput] = useState<string | null>(null);
  const openOutput = useCallback((card: Card) => setOutput(card.id), []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && (image || output || showSettings || showKeys)) {
        setImage(null);
        setOutput(null);
        setShowSettings(false);
        setShowKeys(false);
        return;
      }
      const target = event.target as HTMLElement;
      if (target.closest('input, textarea, select') || event.ctrlKey || event.metaKey || event.altKey) return;
      if (event.key === '?') {
        setShowKeys(!showKeys);
        event.preventDefault();
        return;
      }
      if (event.key === 'n') {
        const next = nextWaiting(waitingRef.current, focusedCard());
        if (next && showCard(root.current, next)) event.preventDefault();
      }
      const step =
        event.key === 'j' || event.key === 'ArrowDown' ? 1 : event.key === 'k' || event.key === 'ArrowUp' ? -1 : 0;
      if (step !== 0 && moveFocus(root.current, step)) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [image, output, showSettings, showKeys]);

  const waiting = groups.reduce((sum, group) => sum + group.waiting, 0);
  const boardOrder = useMemo(
    () => new Map((view?.board.cards ?? []).map((card, index) => [card.id, index] as const)),
    [view],
  );
  const waitingList = useMemo(() => waitingCards(groups, boardOrder), [groups, boardOrder]);
  waitingRef.current = waitingList;
  useTabAttention(waitingList, view !== null, settings.sound, (card) => setWanted(card));
  const waitingShown = useSteadyWaiting(waitingList, steady);
  // The count in the title: the browser's tab, and the window host's window.
  useEffect(() => {
    document.title = waiting > 0 ? `(${waiting}) Marrowgate` : 'Marrowgate';
  }, [waiting]);
  const lanesBefore = groups.reduce<number[]>((starts, _group, index) => {
    starts.push(index === 0 ? 0 : starts[index - 1] + groups[index - 1].lanes.length);
    return starts;
  }, []);
  const updating = view?.board.updating;
  // The launch whose output is open, as the board has it now (its starts).
  const outputCard = output ? view?.board.cards?.find((card) => card.id === output) : undefined;
  return (
    <div class="app" ref={root}>
      <header class="top">
        <h1>Marrowgate</h1>
        <span class="summary" aria-live="polite">
          {waiting > 0 ? `${waiting} waiting on you` : view ? 'Nothing waits on you' : ''}
        </span>
        <button
          type="button"
          class="quiet small settings-button"
          aria-expanded={showSettings}
          onClick={() => setShowSettings(!showSettings)}
        >
          Settings
        </button>
        <span
          class={`connection ${connection}`}
          title={connectionText(connection)}
          aria-label={connectionText(connection)}
        />
      </header>
      {showSettings && (
        <SettingsPanel
          settings={settings}
          checkout={updateSources.checkout}
          onSave={changeSettings}
          onClose={() => setShowSettings(false)}
        />
      )}
      <KeyScreenshot groups={groups} waiting={waitingList} onSend={sendShot} />
      {updating && (
        <div class="notice" role="status">
          {updating.message}
        </div>
      )}
      {stagedRelease && !updating && <ReleaseOffer release={stagedRelease} />}
      {failure && (
        <div class="notice failure" role="alert">
          The board cannot be read: {failure.replace(/[.\s]*$/, '.')} Marrowgate shows it again as soon as the file is
          fixed.
        </div>
      )}
      {connection === 'lost' && (
        <div class="notice" role="status">
          The board server does not answer. Marrowgate keeps trying; start it with orrin_serve if it is not running.
        </div>
      )}
      {view && groups.length === 0 && !failure && <EmptyBoard />}
      <WaitingList waiting={waitingShown} onShow={(id) => showCard(root.current, id)} />
      <main>
        {groups.map((group, index) => (
          <section class="project" key={group.id} aria-label={`Project ${group.name}`}>
            <h2 class="project-name">
              <span
                class="dot"
                style={{
                  background: group.color && /^#[0-9A-Fa-f]{6}$/.test(group.color) ? group.color : colorOf(group.id),
                }}
              />
              {group.name}
            </h2>
            {group.lanes.slice(0, Math.max(0, laneLimit - lanesBefore[index])).map((lane) => (
              <LaneView
                lane={lane}
                channel={channels[lane.id]}
                send={send}
                sendShot={sendShot}
                onImage={openImage}
                onOutput={openOutput}
                onMute={mute}
                key={lane.id}
              />
            ))}
          </section>
        ))}
      </main>
      <div class="messages" role="alert" aria-live="assertive">
        {messages.map((message) => (
          <div class="message" key={message.id}>
            {message.text}
          </div>
        ))}
      </div>
      {outputCard && <LaunchOutput card={outputCard} onClose={() => setOutput(null)} />}
      {showKeys && <KeyHelp onClose={() => setShowKeys(false)} />}
      {image && (
        <div class="viewer" role="dialog" aria-label="Image" onClick={() => setImage(null)}>
          <img src={image.src} alt={image.caption} />
          {image.caption && <p>{image.caption}</p>}
        </div>
      )}
    </div>
  );
}

function connectionText(state: Connection): string {
  return state === 'live' ? 'Live' : state === 'lost' ? 'Not connected' : 'Connecting';
}

function EmptyBoard() {
  return (
    <div class="empty">
      <h2>No agents on the board yet</h2>
      <p>
        Connect Claude Code once, with Connect in Settings or <code>orrin connect</code> in a terminal, then start a
        session: its lane appears here, with the questions it asks and the work it has in flight.
      </p>
    </div>
  );
}
