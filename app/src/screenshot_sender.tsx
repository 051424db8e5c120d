// Sending the user's screenshot to a lane: a window of the screen, captured
// by the server when it is sent, or an image pasted or dropped (made a PNG
// small enough for the server to take); with a note.
import { useEffect, useRef, useState } from 'preact/hooks';
import { type ScreenWindow, type ShotSource, screenWindows } from './api';

// The server takes bodies up to 1 MiB: the base64 text stays below this.
const kLargestEncoded = 1_000_000;

async function encode(blob: Blob): Promise<string> {
  const buffer = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let at = 0; at < buffer.length; at += 0x8000) text += String.fromCharCode(...buffer.subarray(at, at + 0x8000));
  return btoa(text);
}

// The image as PNG base64, scaled down until it fits.
export async function pngFor(image: Blob): Promise<string> {
  if (image.type === 'image/png' && (image.size * 4) / 3 < kLargestEncoded) return encode(image);
  const bitmap = await createImageBitmap(image);
  for (let scale = 1; scale > 0.05; scale *= 0.75) {
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    canvas.getContext('2d')!.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    const png = await new Promise<Blob | null>((done) => canvas.toBlob(done, 'image/png'));
    if (png && (png.size * 4) / 3 < kLargestEncoded) return encode(png);
  }
  throw new Error('The image is too large to send.');
}

// A lane the screenshot can go to, as the sender offers it.
export interface ShotLane {
  id: string;
  name: string;
  project: string;
}

export function ScreenshotSender({
  session,
  lanes,
  initial,
  onSend,
  onClose,
}: {
  session: string; // the lane it goes to, or the one first chosen among lanes
  lanes?: ShotLane[]; // when given, the user picks the lane among them
  initial?: { image: Blob; title?: string }; // a picture already taken (the screenshot key's)
  onSend: (session: string, source: ShotSource, note: string) => Promise<boolean>;
  onClose: () => void;
}) {
  const [windows, setWindows] = useState<ScreenWindow[]>([]);
  const [chosen, setChosen] = useState<ScreenWindow | null>(null);
  const [image, setImage] = useState<Blob | null>(initial?.image ?? null);
  const [preview, setPreview] = useState<string | null>(() => (initial ? URL.createObjectURL(initial.image) : null));
  const [lane, setLane] = useState(session);
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const zone = useRef<HTMLDivElement>(null);

  const take = (file: Blob | null | undefined) => {
    if (!file || !file.type.startsWith('image/')) {
      setProblem('That is not an image.');
      return;
    }
    setProblem(null);
    setChosen(null);
    setImage(file);
    setPreview((old) => {
      if (old) URL.revokeObjectURL(old);
      return URL.createObjectURL(file);
    });
  };
  useEffect(() => {
    if (initial) return; // the picture is taken: no window to pick
    let open = true;
    screenWindows().then((found) => open && setWindows(found));
    return () => void (open = false);
  }, []);
  useEffect(() => {
    zone.current?.focus();
    const onPaste = (event: ClipboardEvent) => {
      const item = [...(event.clipboardData?.items ?? [])].find((i) => i.type.startsWith('image/'));
      if (item) {
        event.preventDefault();
        take(item.getAsFile());
      }
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, []);
  useEffect(() => () => void (preview && URL.revokeObjectURL(preview)), [preview]);

  const choose = (window: ScreenWindow) => {
    setProblem(null);
    setImage(null);
    setPreview((old) => {
      if (old) URL.revokeObjectURL(old);
      return null;
    });
    setChosen(window);
  };
  const send = async () => {
    if (!image && !chosen) return;
    setBusy(true);
    try {
      const title = image === initial?.image ? initial?.title : undefined;
      const source: ShotSource = chosen
        ? { window: chosen.handle }
        : { png: await pngFor(image!), ...(title ? { window_title: title } : {}) };
      if (await onSend(lane, source, note)) onClose();
    } catch (error) {
      setProblem((error as Error).message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="sender" role="group" aria-label="Send a screenshot">
      <div
        ref={zone}
        class="drop"
        tabIndex={0}
        aria-label="Paste or drop an image here"
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => {
          event.preventDefault();
          take(event.dataTransfer?.files?.[0]);
        }}
      >
        {preview ? <img src={preview} alt="The screenshot to send" /> : 'Paste or drop an image here'}
      </div>
      {windows.length > 0 && (
        <div class="windows" role="radiogroup" aria-label="Windows on the screen">
          <span class="pick">or capture a window when sending:</span>
          {windows.map((window) => (
            <button
              type="button"
              role="radio"
              aria-checked={chosen?.handle === window.handle}
              class={`window-choice${chosen?.handle === window.handle ? ' chosen' : ''}`}
              key={window.handle}
              onClick={() => choose(window)}
            >
              <span dir="auto">{window.title}</span>
              {window.program !== '?' && <span class="program">{window.program}</span>}
            </button>
          ))}
        </div>
      )}
      <label class="pick">
        or choose a file{' '}
        <input
          type="file"
          accept="image/png,image/jpeg,image/webp"
          onChange={(event) => take((event.target as HTMLInputElement).files?.[0])}
        />
      </label>
      {lanes && (
        <label class="pick send-to">
          Send to{' '}
          <select
            value={lane}
            aria-label="Send to"
            onChange={(event) => setLane((event.target as HTMLSelectElement).value)}
          >
            {lanes.map((offered) => (
              <option value={offered.id} key={offered.id}>
                {offered.project} · {offered.name}
              </option>
            ))}
          </select>
        </label>
      )}
      <textarea
        rows={2}
        value={note}
        placeholder="A note for the agent"
        aria-label="Note"
        onInput={(event) => setNote((event.target as HTMLTextAreaElement).value)}
      />
      {problem && <p class="problem">{problem}</p>}
      <div class="actions">
        <button type="button" class="primary" disabled={(!image && !chosen) || busy} onClick={send}>
          Send to the agent
        </button>
        <button type="button" class="quiet" onClick={onClose}>
          Cancel
        </button>
      </div>
    </div>
  );
}
