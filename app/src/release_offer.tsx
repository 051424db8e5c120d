// The offer of a later release, downloaded and checked: installed at the
// user's word from the window, which quits and comes back updated.
import { installRelease, type StagedRelease } from './api';
import { useUpdateStart } from './update_start';

export function ReleaseOffer({ release }: { release: StagedRelease }) {
  const state = useUpdateStart(() => installRelease(release.version));
  if (state.begun) {
    return (
      <div class="notice" role="status">
        Installing Marrowgate {release.version}: this window closes and comes back in a moment. Agents are told to wait
        meanwhile.
      </div>
    );
  }
  return (
    <div class="notice release-offer" role="status">
      Marrowgate {release.version} is downloaded and its signature checked; it is ready to install.{' '}
      {release.canInstall ? (
        <button type="button" class="small" onClick={state.begin}>
          Install and restart
        </button>
      ) : (
        'Install it from the Marrowgate window.'
      )}
      {state.refused && <div class="refused">{state.refused}</div>}
    </div>
  );
}
