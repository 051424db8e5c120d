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
