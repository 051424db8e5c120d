// The short coloured tags beside a title.
import type { Flair } from './api';

const kColor = /^#[0-9A-Fa-f]{6}$/;

// Dark text on light colours, light text on dark ones.
function inkFor(color: string): string {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16));
  return 0.299 * r + 0.587 * g + 0.114 * b > 150 ? '#1b1b1f' : '#ffffff';
}

export function FlairChips({ flair }: { flair?: Flair[] }) {
  if (!flair || flair.length === 0) return null;
  return (
    <span class="flair">
      {flair.map((tag, index) => {
        const text = typeof tag === 'string' ? tag : tag.text;
        const color = typeof tag === 'string' ? undefined : tag.color;
        const style = color && kColor.test(color) ? { background: color, color: inkFor(color) } : undefined;
        return (
          <span class="chip" style={style} key={index} dir="auto">
            {text}
          </span>
        );
      })}
    </span>
  );
}
