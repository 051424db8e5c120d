// A component drawn again only when same() says its props changed.
import { Component, h, type ComponentType } from 'preact';

export function memoized<P extends object>(
  inner: ComponentType<P>,
  same: (before: P, now: P) => boolean,
): ComponentType<P> {
  return class Memoized extends Component<P> {
    shouldComponentUpdate(next: P) {
      return !same(this.props as P, next);
    }
    render() {
      return h(inner as ComponentType<object>, this.props as object);
    }
  } as unknown as ComponentType<P>;
}

// Two lists with the same items, by identity, in the same order.
export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a === b || (a.length === b.length && a.every((item, index) => item === b[index]));
}
