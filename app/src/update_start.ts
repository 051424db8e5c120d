// The start of an update at the user's word (a release installed, a
// checkout rebuilt): whether it began, and the server's refusal if not.
import { useState } from 'preact/hooks';

export function useUpdateStart(start: () => Promise<string | null>) {
  const [state, setState] = useState<{ begun: boolean; refused: string | null }>({ begun: false, refused: null });
  const begin = async () => {
    setState({ begun: true, refused: null });
    const refused = await start();
    setState({ begun: refused === null, refused });
  };
  return { ...state, begin };
}
