/**
 * Page origins allowed to call this core from another origin: the shell's page and the UI dev
 * server, plus those named in DEVCORE_ALLOW_ORIGINS. A node core is given its parent's browser
 * view there, so a page served by the parent can reach the node as the desktop page does.
 */
const BUILT_IN = ['tovra://localhost', 'http://localhost:1420', 'http://127.0.0.1:1420'];

let allowed = new Set(BUILT_IN);

export function allowOrigins(extra: readonly string[]): void {
  allowed = new Set([...BUILT_IN, ...extra]);
}

/** The extra origins as configured, for handing on to node cores. */
export function extraOrigins(): string[] {
  return [...allowed].filter((o) => !BUILT_IN.includes(o));
}

/** The CORS answer headers for a request from `origin`; none for an origin not allowed. */
export function corsFor(origin: unknown): Record<string, string> {
  if (typeof origin !== 'string' || !allowed.has(origin)) return {};
  return { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' };
}

/** DEVCORE_ALLOW_ORIGINS: a comma list of origins (scheme, host and port, no path). */
export function parseOrigins(text: string | undefined): string[] {
  return (text ?? '')
    .split(',')
    .map((o) => o.trim())
    .filter((o) => /^[a-z][a-z0-9+.-]*:\/\/[^/\s]+$/i.test(o));
}
