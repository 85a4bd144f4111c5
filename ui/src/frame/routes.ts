import { useSyncExternalStore } from 'react';

/** The route's parts: the fragment without "#" and one leading "/", split, empties dropped. */
export function parseRoute(hash: string): string[] {
  let path = hash.startsWith('#') ? hash.slice(1) : hash;
  if (path.startsWith('/')) path = path.slice(1);
  return path.split('/').filter((p) => p !== '');
}

function subscribe(onChange: () => void): () => void {
  window.addEventListener('hashchange', onChange);
  window.addEventListener('popstate', onChange);
  return () => {
    window.removeEventListener('hashchange', onChange);
    window.removeEventListener('popstate', onChange);
  };
}

const currentHash = () => window.location.hash;

/** The current route's parts; follows every change of the fragment. */
export function useRoute(): string[] {
  const hash = useSyncExternalStore(subscribe, currentHash, () => '');
  return useRouteParts(hash);
}

// Same fragment → same array, so screens can depend on the parts.
let lastHash: string | undefined;
let lastParts: string[] = [];
function useRouteParts(hash: string): string[] {
  if (hash !== lastHash) {
    lastHash = hash;
    lastParts = parseRoute(hash);
  }
  return lastParts;
}

/** Goes to a path, given with or without its leading "/". */
export function navigate(path: string): void {
  window.location.hash = '#/' + path.replace(/^\//, '');
}

/**
 * Goes to a path without adding a history entry (the address catches up with what a screen
 * already shows), and tells route readers, which replaceState alone would not.
 */
export function replaceRoute(path: string): void {
  const hash = '#/' + path.replace(/^\//, '');
  if (window.location.hash === hash) return;
  window.history.replaceState(window.history.state, '', hash);
  window.dispatchEvent(new HashChangeEvent('hashchange'));
}
