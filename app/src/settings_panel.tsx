// The app's settings: connecting Claude Code, and the further config folders
// that connecting also connects; how a card that newly waits is told; the
// lanes the user muted; and, in the window host, its place and Quit.
import { useState } from 'preact/hooks';
import {
  connectClaude,
  rebuildFromCheckout,
  type AppSettings,
  type CheckoutSource,
  type ConnectReport,
  type DockMode,
} from './api';
import { allowTabNotifications, tabNotificationsOffered } from './tab_attention';
import { useUpdateStart } from './update_start';
import { inWindowHost, quitWindowHost } from './window_host';

const kDockModes: { mode: DockMode; words: string }[] = [
  { mode: 'plain', words: 'As any window' },
  { mode: 'beside', words: 'Keep the edge of the screen for it: other windows, maximized ones too, stay beside it' },
  { mode: 'above', words: 'Keep it above other windows' },
];

const kMostFolders = 8;

export function SettingsPanel({
  settings,
  checkout,
  onSave,
  onClose,
}: {
  settings: AppSettings;
  checkout: CheckoutSource | null;
  onSave: (change: Partial<AppSettings>) => Promise<string | null>;
  onClose: () => void;
}) {
  const [folders, setFolders] = useState(settings.claude_config_folders);
  const [adding, setAdding] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const save = async (next: string[]) => {
    setBusy(true);
    const refused = await onSave({ claude_config_folders: next });
    setBusy(false);
    setProblem(refused);
    if (!refused) setFolders(next);
    return !refused;
  };
  const add = async () => {
    const folder = adding.trim();
    if (folder && (await save([...folders, folder]))) setAdding('');
  };

  return (
    <section class="settings" role="dialog" aria-label="Settings">
      <header class="settings-head">
        <h2>Settings</h2>
        <button type="button" class="quiet small" onClick={onClose}>
          Close
        </button>
      </header>
      <ConnectClaude />
      <h3>Further Claude Code config folders</h3>
      <p class="hint">
        Besides your own, <code>orrin connect</code> connects Claude Code in each of these folders (as{' '}
        <code>CLAUDE_CONFIG_DIR</code> names them). Run it again after a change.
      </p>
      <ul class="folders">
        {folders.map((folder) => (
          <li key={folder}>
            <code dir="ltr">{folder}</code>
            <button
              type="button"
              class="quiet small"
              disabled={busy}
              aria-label={`Remove ${folder}`}
              onClick={() => save(folders.filter((kept) => kept !== folder))}
            >
              Remove
            </button>
          </li>
        ))}
        {folders.length === 0 && <li class="hint">None yet.</li>}
      </ul>
      {folders.length < kMostFolders && (
        <form
          class="add-folder"
          onSubmit={(event) => {
            event.preventDefault();
            add();
          }}
        >
          <input
            type="text"
            value={adding}
            placeholder="/home/you/.claude-work"
            aria-label="Folder to add"
            onInput={(event) => setAdding((event.target as HTMLInputElement).value)}
          />
          <button type="submit" disabled={busy || !adding.trim()}>
            Add
          </button>
        </form>
      )}
      {problem && <p class="problem">{problem}</p>}
      <Attention settings={settings} onSave={onSave} />
      {inWindowHost() && <WindowPlace settings={settings} onSave={onSave} />}
      {checkout && <CheckoutUpdates checkout={checkout} />}
      {inWindowHost() && (
        <div class="quit-app">
          <h3>Quit</h3>
          <p class="hint">
            Closing the window only puts it away. Quitting ends Marrowgate: agents cannot reach the board until you
            start it again.
          </p>
          <button type="button" onClick={quitWindowHost}>
            Quit Marrowgate
          </button>
        </div>
      )}
      {settings.muted_lanes.length > 0 && (
        <p class="hint">
          {settings.muted_lanes.length} muted {settings.muted_lanes.length === 1 ? 'lane' : 'lanes'}: unmute each in its
          lane.
        </p>
      )}
    </section>
  );
}

// An installation made from a checkout: rebuilt from it at the user's word,
// never replaced by a published release.
function CheckoutUpdates({ checkout }: { checkout: CheckoutSource }) {
  const state = useUpdateStart(() => rebuildFromCheckout(checkout.folder));
  return (
    <div class="checkout-updates">
      <h3>Updates</h3>
      <p class="hint">
        Installed from the checkout <code dir="ltr">{checkout.folder}</code>: Marrowgate updates by building it, never
        from published releases.
      </p>
      {state.begun ? (
        <p role="status">Rebuilding: this window closes and comes back once the build is done.</p>
      ) : checkout.canRebuild ? (
        <button type="button" onClick={state.begin}>
          Rebuild and restart
        </button>
      ) : (
        <p class="hint">Rebuild it from the Marrowgate window.</p>
      )}
      {state.refused && <p class="problem">{state.refused}</p>}
    </div>
  );
}

// Connect, as orrin connect does: the board's tools, the hooks and the
// skills in Claude Code, for every project.
function ConnectClaude() {
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<ConnectReport | null>(null);
  const connect = async () => {
    setBusy(true);
    setReport(await connectClaude());
    setBusy(false);
  };
  return (
    <div class="connect-claude">
      <h3>Claude Code</h3>
      <p class="hint">
        Connecting gives every Claude Code session the board's tools, the hooks that wake an idle session when you
        answer, and the skills. Sessions started afterwards use it.
      </p>
      <button type="button" disabled={busy} onClick={connect}>
        {busy ? 'Connecting…' : 'Connect to Claude Code'}
      </button>
      {report && (
        <div role="status" class={report.connected ? 'connect-report' : 'connect-report problem'}>
          <p>{report.connected ? 'Connected.' : 'Not connected:'}</p>
          <pre>{report.lines.join('\n')}</pre>
        </div>
      )}
    </div>
  );
}

function Attention({
  settings,
  onSave,
}: {
  settings: AppSettings;
  onSave: (change: Partial<AppSettings>) => Promise<string | null>;
}) {
  const [problem, setProblem] = useState<string | null>(null);
  const [permission, setPermission] = useState(tabNotificationsOffered() ? Notification.permission : null);
  return (
    <div class="attention">
      <h3>When a card waits on you</h3>
      <label class="choice">
        <input
          type="checkbox"
          checked={settings.sound}
          onChange={async (event) => setProblem(await onSave({ sound: (event.target as HTMLInputElement).checked }))}
        />
        Play a sound
      </label>
      {permission === 'default' && (
        <p class="hint">
          <button
            type="button"
            class="small"
            onClick={async () => {
              await allowTabNotifications();
              setPermission(Notification.permission);
            }}
          >
            Notify me from this tab
          </button>{' '}
          while it is out of sight.
        </p>
      )}
      {permission === 'granted' && <p class="hint">This tab notifies you while it is out of sight.</p>}
      {permission === 'denied' && (
        <p class="hint">The browser keeps this tab from notifying you: allow it in the site's settings.</p>
      )}
      {problem && <p class="problem">{problem}</p>}
    </div>
  );
}

function WindowPlace({
  settings,
  onSave,
}: {
  settings: AppSettings;
  onSave: (change: Partial<AppSettings>) => Promise<string | null>;
}) {
  const [problem, setProblem] = useState<string | null>(null);
  return (
    <fieldset class="window-place">
      <legend>The window at the edge of the screen</legend>
      {kDockModes.map(({ mode, words }) => (
        <label class="choice" key={mode}>
          <input
            type="radio"
            name="dock"
            checked={settings.dock === mode}
            onChange={async () => setProblem(await onSave({ dock: mode }))}
          />
          {words}
        </label>
      ))}
      {problem && <p class="problem">{problem}</p>}
    </fieldset>
  );
}
