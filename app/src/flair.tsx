// The short coloured tags beside a title.
import type { Flair } from './api';

const kColor = /^#[0-9A-Fa-f]{6}$/;

// Dark text on light colours, light text on dark ones.
function inkFor(color: string): string {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16));
  return 0.299 * r + 0.587 * g + 0.114 * b > 150 ? '#1b1b1f' : '#ffffff';
}

// The colour a text stands for, the same wherever and whenever it is shown:
// a hue from the text, at a lightness that reads in both themes.
export function colorOf(text: string): string {
  let hash = 0;
  for (const char of text) hash = (Math.imul(hash, 31) + char.codePointAt(0)!) | 0;
  const hue = ((hash % 360) + 360) % 360;
  const [r, g, b] = [0, 8, 4].map((n) => {
    const k = (n + hue / 30) % 12;
    const value = 0.45 - 0.3 * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.round(value * 255);
  });
  return `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

export function FlairChips({ flair }: { flair?: Flair[] }) {
  if (!flair || flair.length === 0) return null;
  return (
    <span class="flair">
      {flair.map((tag, index) => {
        const text = typeof tag === 'string' ? tag : tag.text;
        const given = typeof tag === 'string' ? undefined : tag.color;
        const color = given && kColor.test(given) ? given : colorOf(text);
        const style = { background: color, color: inkFor(color) };
        return (
          <span class="chip" style={style} key={index} dir="auto">
            {text}
          </span>
        );
      })}
    </span>
  );
}
