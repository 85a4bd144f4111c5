import * as v from 'valibot';
import { CoreError } from './errors';
import { maybeText, text, tryParse } from './schema';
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

const ShellConnection = v.object({ url: text, token: text, reviewToken: maybeText });

async function shellConnection(): Promise<CoreConnection> {
  let answer: unknown;
  try {
    answer = await invokeShell('core_connection');
  } catch (err) {
    const message = err instanceof Error ? err.message : String(err);
    throw new CoreError(message, 0, 'CORE_START_FAILED');
  }
  const parsed = tryParse(ShellConnection, answer);
  if (!parsed.ok) {
    throw new CoreError(
      `The desktop shell sent an unusable core connection: ${parsed.reason}`,
      0,
      'CORE_START_FAILED',
    );
  }
  const c: CoreConnection = { url: parsed.value.url, token: parsed.value.token };
  if (parsed.value.reviewToken !== undefined) c.reviewToken = parsed.value.reviewToken;
  return c;
}

const StoredTokens = v.object({
  token: v.fallback(v.string(), ''),
  reviewToken: v.fallback(v.string(), ''),
});

/** Browser view: tokens come once from the address fragment and live in per-window storage. */
function browserConnection(): CoreConnection {
  takeFragmentTokens();
  let stored: unknown = null;
  try {
    const saved = window.sessionStorage.getItem(TOKENS_KEY);
    if (saved !== null) stored = JSON.parse(saved);
  } catch {
    stored = null;
  }
  const tokens = tryParse(StoredTokens, stored);
  const token = tokens.ok ? tokens.value.token : '';
  const review = tokens.ok ? tokens.value.reviewToken : '';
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
