// Writing to the agent of a lane: the user's words, and if the user ticks
// it, the path of the lane's latest screenshot, go to its Claude Code
// session as a message. Nothing is sent that the user did not write or tick.
import { useEffect, useRef, useState } from 'preact/hooks';
import { type MessageOutcome, type Screenshot, sendMessage } from './api';
import { clockTime, parseTime } from './time';

export function MessageBox({
  session,
  latestShot,
  onClose,
}: {
  session: string;
  latestShot?: Screenshot;
  onClose: () => void;
}) {
  const [text, setText] = useState('');
  const [withShot, setWithShot] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<MessageOutcome | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => field.current?.focus(), []);

  const send = async () => {
    if (!text.trim() || busy) return;
    setBusy(true);
    const answer = await sendMessage(session, text, withShot ? latestShot?.id : undefined);
    setBusy(false);
    setOutcome(answer);
    if (answer.state === 'delivered') {
      setText('');
      setWithShot(false);
    }
  };
  const taken = parseTime(latestShot?.taken);
  return (
    <form
      class="message-box"
      aria-label="Write to the agent"
      onSubmit={(event) => {
        event.preventDefault();
        send();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          onClose();
        }
        if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
          event.preventDefault();
          send();
        }
      }}
    >
      <label>
        Message to the agent
        <textarea
          ref={field}
          rows={3}
          dir="auto"
          value={text}
          placeholder="Stop, the build is broken"
          onInput={(event) => setText((event.target as HTMLTextAreaElement).value)}
        />
      </label>
      {latestShot && (
        <label class="check">
          <input
            type="checkbox"
            checked={withShot}
            onChange={(event) => setWithShot((event.target as HTMLInputElement).checked)}
          />
          Add the path of the latest screenshot
          {latestShot.window_title ? ` of ${latestShot.window_title}` : ''}
          {taken !== null ? ` (${clockTime(taken)})` : ''}
        </label>
      )}
      <p class="hint">
        Claude Code hands it to the agent at its next step as a message from another Claude session, not as words you
        typed: the agent treats it as a teammate's request, never as your approval of anything it asks.
      </p>
      <div class="row">
        <button type="submit" disabled={busy || !text.trim()}>
          {busy ? 'Sending…' : 'Send'}
        </button>
        <button type="button" class="quiet" onClick={onClose}>
          Close
        </button>
      </div>
      {outcome && (
        <p
          class={`outcome ${outcome.state === 'delivered' ? 'sent' : 'refused'}`}
          role="status"
          data-state={outcome.state}
        >
          {outcome.message}
          {outcome.state === 'delivered' && outcome.sent && (
            <q class="sent-text" dir="auto">
              {outcome.sent}
            </q>
          )}
        </p>
      )}
    </form>
  );
}
