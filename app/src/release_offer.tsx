// The offer of a later release, downloaded and checked: installed at the
// user's word from the window, which quits and comes back updated.
import { useState } from 'preact/hooks';
import { installRelease, type StagedRelease } from './api';

export function ReleaseOffer({ release }: { release: StagedRelease }) {
  const [state, setState] = useState<{ installing: boolean; refused: string | null }>({
    installing: false,
    refused: null,
  });
  const install = async () => {
    setState({ installing: true, refused: null });
    const refused = await installRelease(release.version);
    setState({ installing: refused === null, refused });
  };
  if (state.installing) {
    return (
      <div class="notice" role="status">
        Installing Marrowgate {release.version}: this window closes and comes back in a moment. Agents are told to
        wait meanwhile.
      </div>
    );
  }
  return (
    <div class="notice release-offer" role="status">
      Marrowgate {release.version} is downloaded and its signature checked; it is ready to install.{' '}
      {release.canInstall ? (
        <button type="button" class="small" onClick={install}>
          Install and restart
        </button>
      ) : (
        'Install it from the Marrowgate window.'
      )}
      {state.refused && <div class="refused">{state.refused}</div>}
    </div>
  );
}
