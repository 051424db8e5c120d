// A time that moves on by itself: "12 min left", "3 min ago".
import { useEffect, useState } from 'preact/hooks';
import { onEverySecond } from './time';

export function useNow(): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => onEverySecond(setNow), []);
  return now;
}

export function Ticking({ render }: { render: (now: number) => string }) {
  return <>{render(useNow())}</>;
}
