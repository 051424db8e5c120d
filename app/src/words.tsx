// The small text format of an agent's words, drawn as text: **bold**,
// *italic*, `code`, and lines that begin "- " (a list) or "> " (a quote).
// Nothing in the words is ever taken as markup of the page.
import type { ComponentChildren } from 'preact';

// **bold**, then *italic*, then `code`, outside code only.
const kInline = /(`[^`\n]+`|\*\*[^*\n]+\*\*|\*[^*\s][^*\n]*\*)/g;

function inline(text: string): ComponentChildren[] {
  const parts: ComponentChildren[] = [];
  let last = 0;
  for (const match of text.matchAll(kInline)) {
    const at = match.index ?? 0;
    if (at > last) parts.push(text.slice(last, at));
    const token = match[0];
    if (token.startsWith('`')) parts.push(<code>{token.slice(1, -1)}</code>);
    else if (token.startsWith('**')) parts.push(<strong>{token.slice(2, -2)}</strong>);
    else parts.push(<em>{token.slice(1, -1)}</em>);
    last = at + token.length;
  }
  if (last < text.length) parts.push(text.slice(last));
  return parts;
}

type Block = { kind: 'text' | 'list' | 'quote'; lines: string[] };

function blocks(words: string): Block[] {
  const found: Block[] = [];
  for (const line of words.split('\n')) {
    const kind = line.startsWith('- ') ? 'list' : line.startsWith('> ') ? 'quote' : 'text';
    const body = kind === 'text' ? line : line.slice(2);
    const open = found[found.length - 1];
    if (open && open.kind === kind) open.lines.push(body);
    else found.push({ kind, lines: [body] });
  }
  return found;
}

export function Words({ words, class: className = 'words' }: { words: string; class?: string }) {
  return (
    <div class={className} dir="auto">
      {blocks(words).map((block, index) => {
        if (block.kind === 'list') {
          return (
            <ul key={index}>
              {block.lines.map((line, at) => (
                <li key={at}>{inline(line)}</li>
              ))}
            </ul>
          );
        }
        if (block.kind === 'quote') return <blockquote key={index}>{inline(block.lines.join('\n'))}</blockquote>;
        return <p key={index}>{inline(block.lines.join('\n'))}</p>;
      })}
    </div>
  );
}
