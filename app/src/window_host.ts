// The window host around the app, where the app runs in one: its channel
// takes calls such as "quit". In a plain browser there is none.
type Channel = { postMessage(message: unknown): Promise<unknown> };
type HostScope = {
  marrowgateHost?: { channel?: string };
  webkit?: { messageHandlers?: Record<string, Channel | undefined> };
};

function hostChannel(): Channel | null {
  const scope = window as unknown as HostScope;
  const name = scope.marrowgateHost?.channel;
  return (name && scope.webkit?.messageHandlers?.[name]) || null;
}

export const inWindowHost = (): boolean => hostChannel() !== null;

// Closes the window and ends the host, the board server inside it with it.
export function quitWindowHost(): void {
  void hostChannel()?.postMessage({ method: 'quit', args: null });
}

// Calls of the host to the app, such as the screenshot its desktop-wide key
// took: the host dispatches each as an event named after the channel. They
// are listened for from the start, and a call that comes before its handler
// is kept for it.
type HostCall = Record<string, unknown>;
const handlers = new Map<string, (args: HostCall) => void>();
const kept = new Map<string, HostCall>();
const channelName = (window as unknown as HostScope).marrowgateHost?.channel;
if (channelName) {
  window.addEventListener(channelName, (event) => {
    const detail = (event as CustomEvent<{ method?: unknown; args?: unknown }>).detail;
    if (typeof detail?.method !== 'string' || !detail.args || typeof detail.args !== 'object') return;
    const handle = handlers.get(detail.method);
    if (handle) handle(detail.args as HostCall);
    else kept.set(detail.method, detail.args as HostCall);
  });
}

// Handles the host's calls of the method; gives the function that stops.
export function onHostCall(method: string, handle: (args: HostCall) => void): () => void {
  handlers.set(method, handle);
  const waiting = kept.get(method);
  if (waiting) {
    kept.delete(method);
    handle(waiting);
  }
  return () => void (handlers.get(method) === handle && handlers.delete(method));
}
