// One card: what it asks of the user and the buttons that answer it; once
// acted on, what the user did and whether the agent has been told.
import { useState } from 'preact/hooks';
import type { Act, Card } from './api';
import { FlairChips } from './flair';
import { Words } from './words';
import { allows, kindOf } from './lanes';
import { clockTime, parseTime } from './time';
import { useCardNote } from './card_notes';

export type ActSender = (act: Act) => Promise<boolean>;

const kKindNames: Record<string, string> = {
  question: 'Question',
  launch: 'Launch',
  note: 'Note',
  update: 'Update',
  info: 'Info',
};

function at(text: string | undefined): string {
  const time = parseTime(text);
  return time === null ? '' : ` · ${clockTime(time)}`;
}

function settledLine(card: Card): string {
  switch (card.status) {
    case 'answered': {
      const option = card.answer?.option ?? '';
      const text = (card.answer?.text ?? '').trim();
      const summary = option && text ? `${option} (${text})` : option || text;
      return `Answered: ${summary}${at(card.answer?.at)}`;
    }
    case 'started': {
      const times = card.started ?? [];
      return `${times.length > 1 ? `Started ${times.length} times` : 'Started'}${at(times[times.length - 1])}`;
    }
    case 'finished':
      return `Done${at(card.finished_at)}`;
    case 'dismissed':
      return `Dismissed${at(card.dismissed_at)}`;
    default:
      return '';
  }
}

export interface CardViewProps {
  card: Card;
  send: ActSender;
  onImage: (src: string, caption: string) => void;
  onOutput: (card: Card) => void;
}

export function CardView({ card, send, onImage, onOutput }: CardViewProps) {
  const [busy, setBusy] = useState(false);
  const [typed, setTyped] = useState('');
  const note = useCardNote(card.id);
  const kind = kindOf(card);
  const open = card.status === 'open';
  const act = async (what: Act) => {
    setBusy(true);
    const done = await send(what);
    setBusy(false);
    if (done) setTyped('');
  };
  const canAnswer = allows(card, 'answer');
  const canStart = allows(card, 'start');
  const canFinish = allows(card, 'finish');
  const canDismiss = allows(card, 'dismiss');
  // A start has run its command: the window does not offer to take it back.
  const canUndo = allows(card, 'undo') && card.status !== 'started';

  return (
    <article
      class={`card kind-${kind} status-${card.status}`}
      tabIndex={0}
      data-card={card.id}
      aria-label={`${kKindNames[kind]}: ${card.title}`}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || busy) return;
        const key = event.key;
        if (canAnswer && /^[1-4]$/.test(key)) {
          const option = card.options?.[Number(key) - 1];
          if (option) act({ act: 'answer', card: card.id, option: option.label });
        } else if (key === 's' && canStart) act({ act: 'start', card: card.id });
        else if (key === 'x' && canFinish) act({ act: 'finish', card: card.id });
        else if (key === 'd' && canDismiss) act({ act: 'dismiss', card: card.id });
        else if (key === 'u' && canUndo) act({ act: 'undo', card: card.id });
        else return;
        event.preventDefault();
      }}
    >
      <header class="card-head">
        <span class="kind">{kKindNames[kind]}</span>
        <h3 class="title" dir="auto">
          {card.title}
        </h3>
        <FlairChips flair={card.flair} />
      </header>
      {card.words && <Words words={card.words} />}
      {kind === 'launch' && card.command && (
        <div class="command">
          <code dir="ltr">{card.command}</code>
          {card.cwd && <div class="cwd">in {card.cwd}</div>}
        </div>
      )}
      {card.images && card.images.length > 0 && (
        <div class="images">
          {card.images.map((image) => (
            <button
              type="button"
              class="thumb"
              key={image.file}
              aria-label={image.caption ? `Open image: ${image.caption}` : 'Open image'}
              onClick={() => onImage(`/app/${image.file}`, image.caption)}
            >
              <img src={`/app/${image.file}`} alt={image.caption} loading="lazy" />
            </button>
          ))}
        </div>
      )}
      {!open && (
        <p class="settled">
          {settledLine(card)}
          {card.unread ? <span class="untold"> · agent not told yet</span> : <span class="told"> · agent told</span>}
        </p>
      )}
      {canAnswer && (
        <div class="options" role="group" aria-label="Options">
          {(card.options ?? []).map((option, index) => (
            <button
              type="button"
              class="option"
              key={option.label}
              disabled={busy}
              title={option.means || undefined}
              onClick={() => act({ act: 'answer', card: card.id, option: option.label, text: typed || undefined })}
            >
              <kbd>{index + 1}</kbd> {option.label}
              {option.means && <span class="means">{option.means}</span>}
            </button>
          ))}
        </div>
      )}
      {canAnswer && card.other && (
        <form
          class="typed"
          onSubmit={(event) => {
            event.preventDefault();
            if (typed.trim()) act({ act: 'answer', card: card.id, text: typed });
          }}
        >
          <textarea
            rows={2}
            value={typed}
            placeholder="Or type an answer"
            aria-label="Typed answer"
            onInput={(event) => setTyped((event.target as HTMLTextAreaElement).value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                if (typed.trim()) act({ act: 'answer', card: card.id, text: typed });
              }
            }}
          />
          <button type="submit" disabled={busy || !typed.trim()}>
            Send
          </button>
        </form>
      )}
      {note && (
        <p class={`card-note${note.refused ? ' problem' : ''}`} role={note.refused ? 'alert' : 'status'}>
          {note.text}
        </p>
      )}
      <div class="actions">
        {canStart && (
          <button type="button" class="primary" disabled={busy} onClick={() => act({ act: 'start', card: card.id })}>
            {card.status === 'started' ? 'Start again' : 'Start'}
          </button>
        )}
        {canFinish && (
          <button type="button" disabled={busy} onClick={() => act({ act: 'finish', card: card.id })}>
            Done
          </button>
        )}
        {canDismiss && (
          <button type="button" class="quiet" disabled={busy} onClick={() => act({ act: 'dismiss', card: card.id })}>
            Dismiss
          </button>
        )}
        {kind === 'launch' && (card.started?.length ?? 0) > 0 && (
          <button type="button" class="quiet" onClick={() => onOutput(card)}>
            Output
          </button>
        )}
        {canUndo && (
          <button type="button" class="quiet" disabled={busy} onClick={() => act({ act: 'undo', card: card.id })}>
            Undo
          </button>
        )}
      </div>
    </article>
  );
}
