// Moving the focus between the board's cards and work items, and where it is.

// Moves the focus by step among the focusable cards and work items; false
// when there are none.
export function moveFocus(root: HTMLElement | null, step: number): boolean {
  if (!root) return false;
  const items = [...root.querySelectorAll<HTMLElement>('[data-card], [data-work]')];
  if (items.length === 0) return false;
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : Math.min(items.length - 1, Math.max(0, at + step));
  items[next].focus();
  items[next].scrollIntoView({ block: 'nearest' });
  return true;
}

// The id of the card the focus is in, if any.
export function focusedCard(): string | null {
  return (document.activeElement as HTMLElement | null)?.closest<HTMLElement>('[data-card]')?.dataset.card ?? null;
}
