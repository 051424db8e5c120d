// The keys of the board, shown with "?".
const kKeys: [string, string][] = [
  ['j or ↓, k or ↑', 'the next or the previous card or work'],
  ['n', 'the next card that waits on you'],
  ['1 to 4', 'answer the focused question with that option'],
  ['s', 'start the focused launch'],
  ['x', 'mark the focused launch done'],
  ['d', 'dismiss the focused card'],
  ['u', 'take back what you did to the focused card, before its agent is told'],
  ['Esc', 'close what is open'],
  ['?', 'these keys'],
];

export function KeyHelp({ onClose }: { onClose: () => void }) {
  return (
    <div class="viewer" role="dialog" aria-label="Keys" onClick={onClose}>
      <dl class="key-help" onClick={(event) => event.stopPropagation()}>
        {kKeys.map(([key, does]) => (
          <div key={key}>
            <dt>
              <kbd>{key}</kbd>
            </dt>
            <dd>{does}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
