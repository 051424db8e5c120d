// What the tests give the board app's page in place of the window host and
// of the browser's own services, and what they record there.
interface Window {
  marrowgateHost: { arguments: string[]; channel: string };
  webkit: { messageHandlers: Record<string, { postMessage: (call: unknown) => Promise<unknown> }> };
  told: { title: string; body: string; tag: string; closed: boolean }[];
  hostCalls: unknown[];
  ran: unknown;
}
