// The board as the server sends it, and the user's acts sent back.

export type Flair = string | { text: string; color?: string };

export interface CardOption {
  label: string;
  means: string;
}

export interface Card {
  id: string;
  kind: string; // question, launch, note, update, info (an unknown kind reads as a note)
  from: string;
  project: string;
  added: string;
  title: string;
  words: string;
  flair?: Flair[];
  options?: CardOption[];
  other?: boolean;
  command?: string;
  cwd?: string;
  images?: { file: string; caption: string }[];
  status: 'open' | 'answered' | 'started' | 'finished' | 'dismissed';
  answer?: { option: string | null; text: string | null; at: string };
  started?: string[];
  finished_at?: string;
  dismissed_at?: string;
  unread?: boolean;
  seen_at?: string;
  // Told by the server, which keeps the board's rules: whether the card
  // waits on the user, and which of the user's acts it allows.
  waits_on_user?: boolean;
  acts?: UserAct[];
}

export type UserAct = 'answer' | 'start' | 'finish' | 'dismiss' | 'undo';

export interface LiveCheck {
  id: string;
  asked: string;
  stale_at: string;
  items: string[];
}

export interface Session {
  id: string;
  project: string;
  name: string;
  seen: string;
  state?: string; // "gone" once it said goodbye
  color?: string;
  live_check?: LiveCheck;
  // Claude Code holds its agent's wake-ups until the user types in its terminal.
  wakes_held_since?: string;
  // What Claude Code says the session waits for in its own terminal (a
  // permission prompt, its input), and since when.
  waits_in_terminal?: string;
  waits_in_terminal_since?: string;
}

export interface Project {
  id: string;
  name: string;
  color?: string;
}

export interface Work {
  work: string;
  session: string;
  state: 'queued' | 'running' | 'done' | 'failed';
  title: string;
  words: string;
  flair: Flair[];
  progress: number;
  subtask: string;
  updated: string;
  eta_at?: string;
  eta_low_at?: string;
  eta_low_seconds?: number;
  eta_high_seconds?: number;
  start_eta_at?: string;
  predicted_start_at?: string;
  start_note?: string;
  waits_on_user?: boolean;
  dismissed_at?: string;
  history_eta_at?: string;
}

export interface Screenshot {
  id: string;
  session: string;
  file: string;
  window_title: string;
  note: string;
  taken: string;
  delivered?: string;
}

export interface BoardView {
  now: string;
  board: {
    projects?: Project[];
    sessions?: Session[];
    cards?: Card[];
    work?: Work[];
    screenshots?: Screenshot[];
    updating?: { id: string; started: string; back_by: string; message: string };
  };
}

export type Act =
  | { act: 'answer'; card: string; option?: string; text?: string }
  | { act: 'start' | 'finish' | 'dismiss' | 'undo'; card: string }
  | { act: 'dismiss_work'; work: string }
  | { act: 'check'; session: string };

export interface ActOutcome {
  refused?: string; // the server's message when the act was not made
  runs?: string; // where a started launch runs, in words
  answer?: unknown; // the server's whole answer
}

// The app's own settings, kept by the server in the store.
export interface AppSettings {
  claude_config_folders: string[];
  muted_lanes: string[];
  sound: boolean; // a card that newly waits is told with a sound
  dock: DockMode; // how the window keeps its edge of the screen
}

// As any window; with the edge kept for it (other windows stay beside it);
// or above other windows.
export type DockMode = 'plain' | 'beside' | 'above';

// What connecting Claude Code said, line by line, and whether it connected.
export interface ConnectReport {
  connected: boolean;
  lines: string[];
}

// Connects Claude Code to the board, as orrin connect does.
export async function connectClaude(): Promise<ConnectReport> {
  const outcome = await post('/app/api/connect', {});
  if (outcome.refused) return { connected: false, lines: [outcome.refused] };
  const answer = outcome.answer as { connected?: unknown; lines?: unknown };
  const lines = Array.isArray(answer?.lines)
    ? answer.lines.filter((line): line is string => typeof line === 'string')
    : [];
  return { connected: answer?.connected === true, lines };
}

export async function loadSettings(): Promise<AppSettings | null> {
  try {
    const response = await fetch('/app/api/settings');
    return response.ok ? await response.json() : null;
  } catch {
    return null;
  }
}

// A later release that is downloaded, checked and staged, and whether this
// server can install it (only the window's own server can).
export interface StagedRelease {
  version: string;
  canInstall: boolean;
}

// An installation made from a checkout updates by rebuilding it, and whether
// this server can start that.
export interface CheckoutSource {
  folder: string;
  canRebuild: boolean;
}

export interface UpdateSources {
  staged: StagedRelease | null;
  checkout: CheckoutSource | null;
}

export async function loadUpdateSources(): Promise<UpdateSources> {
  try {
    const response = await fetch('/app/api/release');
    if (!response.ok) return { staged: null, checkout: null };
    const answer = await response.json();
    const canInstall = answer.can_install === true;
    return {
      staged: typeof answer.staged === 'string' ? { version: answer.staged, canInstall } : null,
      checkout: typeof answer.checkout === 'string' ? { folder: answer.checkout, canRebuild: canInstall } : null,
    };
  } catch {
    return { staged: null, checkout: null };
  }
}

// Rebuilds from the checkout: the window quits and comes back rebuilt.
export async function rebuildFromCheckout(folder: string): Promise<string | null> {
  const outcome = await post('/app/api/release', { checkout: folder });
  return outcome.refused ?? null;
}

// Installs the staged release: the window quits and comes back updated.
export async function installRelease(version: string): Promise<string | null> {
  const outcome = await post('/app/api/release', { version });
  return outcome.refused ?? null;
}

// Saves the lists given; the settings as written, or the server's refusal.
export async function saveSettings(change: Partial<AppSettings>): Promise<AppSettings | { refused: string }> {
  const outcome = await post('/app/api/settings', change);
  return outcome.refused ? { refused: outcome.refused } : (outcome.answer as AppSettings);
}

// Posts a write of the app; the server's refusal, or what it answered.
async function post(route: string, body: unknown): Promise<ActOutcome> {
  try {
    const response = await fetch(route, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => null);
    if (response.ok) return { runs: typeof answer?.runs === 'string' ? answer.runs : undefined, answer };
    return { refused: answer?.error?.message ?? `Marrowgate refused this (${response.status}).` };
  } catch {
    return { refused: 'Marrowgate is not reachable: is the board server running?' };
  }
}

export function sendAct(act: Act): Promise<ActOutcome> {
  return post('/app/api/acts', act);
}

// What a screenshot shows: an image the user gave (PNG as base64), or a
// window of the screen that the server captures when it is sent.
// A picture (with the title of the window it shows, when known), or a
// window for the server to capture.
export type ShotSource = { png: string; window_title?: string } | { window: string };

export function sendScreenshot(session: string, source: ShotSource, note: string): Promise<ActOutcome> {
  return post('/app/api/screenshots', { session, ...source, note });
}

export interface ScreenWindow {
  handle: string;
  title: string;
  program: string;
}

// The windows on the user's screen; none where the server has no display.
export async function screenWindows(): Promise<ScreenWindow[]> {
  try {
    const response = await fetch('/app/api/windows');
    const answer = response.ok ? await response.json() : null;
    return Array.isArray(answer?.windows) ? answer.windows : [];
  } catch {
    return [];
  }
}

// Lanes whose agent's Claude Code session can be written to: reachable, or
// registered and since ended.
export interface LaneChannel {
  state: 'reachable' | 'ended';
  since: string;
}

export async function loadChannels(): Promise<Record<string, LaneChannel>> {
  try {
    const response = await fetch('/app/api/channels');
    const answer = response.ok ? await response.json() : null;
    return answer && typeof answer.lanes === 'object' && answer.lanes ? answer.lanes : {};
  } catch {
    return {};
  }
}

// What became of a message: "delivered", "ended", "busy", "refused",
// "no_session", "failed", or "invalid" when the server refused the request;
// the server's sentence, and the text it sent.
export interface MessageOutcome {
  state: string;
  message: string;
  sent?: string;
}

// The user's words to the session of the lane's agent; with a screenshot's
// id, the path of that screenshot goes on a line after them.
export async function sendMessage(session: string, text: string, screenshot?: string): Promise<MessageOutcome> {
  try {
    const response = await fetch('/app/api/messages', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(screenshot ? { session, text, screenshot } : { session, text }),
    });
    const answer = await response.json().catch(() => null);
    if (typeof answer?.state === 'string') return answer;
    return { state: 'invalid', message: answer?.error?.message ?? `Marrowgate refused this (${response.status}).` };
  } catch {
    return { state: 'failed', message: 'Marrowgate is not reachable: is the board server running?' };
  }
}
