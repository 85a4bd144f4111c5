import { CoreError } from './errors';
import { inShell, invokeShell } from './shell';
import type { CoreConnection } from './types';

const TOKENS_KEY = 'tovra.tokens';

let cached: Promise<CoreConnection> | undefined;

/**
 * The local core's connection. One lookup is shared by every caller; a failed lookup is
 * forgotten so the next caller asks the shell again.
 */
export function localConnection(): Promise<CoreConnection> {
  if (cached) return cached;
  const lookup = inShell() ? shellConnection() : Promise.resolve(browserConnection());
  cached = lookup;
  lookup.catch(() => {
    if (cached === lookup) cached = undefined;
  });
  return lookup;
}

/** Forgets the cached connection (tests only). */
export function forgetConnection(): void {
  cached = undefined;
}

async function shellConnection(): Promise<CoreConnection> {
  try {
    const c = await invokeShell<CoreConnection>('core_connection');
    return { url: c.url, token: c.token, reviewToken: c.reviewToken };
  } catch (err) {
    const text = err instanceof Error ? err.message : String(err);
    throw new CoreError(text, 0, 'CORE_START_FAILED');
  }
}

/** Browser view: tokens come once from the address fragment and live in per-window storage. */
function browserConnection(): CoreConnection {
  takeFragmentTokens();
  let stored: { token?: unknown; reviewToken?: unknown } | null = null;
  try {
    const text = window.sessionStorage.getItem(TOKENS_KEY);
    if (text !== null)
      stored = JSON.parse(text) as { token?: unknown; reviewToken?: unknown } | null;
  } catch {
    stored = null;
  }
  const token = typeof stored?.token === 'string' ? stored.token : '';
  const review = typeof stored?.reviewToken === 'string' ? stored.reviewToken : '';
  const conn: CoreConnection = { url: '', token };
  if (review) conn.reviewToken = review;
  return conn;
}

function takeFragmentTokens(): void {
  const params = new URLSearchParams(window.location.hash.replace(/^#/, ''));
  const token = params.get('tovra-token');
  if (!token) return;
  const review = params.get('tovra-review');
  const record: { token: string; reviewToken?: string } = { token };
  if (review) record.reviewToken = review;
  try {
    window.sessionStorage.setItem(TOKENS_KEY, JSON.stringify(record));
  } catch {
    // Storage unavailable: the tokens cannot be kept; the connection goes without them.
  }
  const { pathname, search } = window.location;
  // Replace, not push: the tokens must not stay in the history.
  window.history.replaceState(window.history.state, '', `${pathname}${search}#/`);
  // replaceState fires no hashchange; tell route readers the fragment changed.
  window.dispatchEvent(new HashChangeEvent('hashchange'));
}
