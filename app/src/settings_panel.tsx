// The app's settings: the further Claude Code config folders that connecting
// also connects, the lanes the user muted, and, in the window host, Quit.
import { useState } from 'preact/hooks';
import { rebuildFromCheckout, type AppSettings, type CheckoutSource } from './api';
import { useUpdateStart } from './update_start';
import { inWindowHost, quitWindowHost } from './window_host';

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
