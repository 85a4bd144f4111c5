import { own } from '../core/own';

export interface RouteEntry {
  folder: string;
  title: string;
}

/** First route part → screen folder and its title. Anything else is the Dashboard. */
export const ROUTES: Readonly<Record<string, RouteEntry>> = {
  clients: { folder: 'clients', title: 'All clients' },
  overview: { folder: 'dashboard', title: 'Dashboard' },
  incidents: { folder: 'incidents', title: 'Incidents' },
  topology: { folder: 'system-map', title: 'Topology' },
  chat: { folder: 'ask', title: 'Ask Tovra' },
  connectors: { folder: 'connectors', title: 'Connectors' },
  watchers: { folder: 'watchers', title: 'Watchers' },
  audit: { folder: 'audit', title: 'Audit trail' },
  settings: { folder: 'settings', title: 'Settings' },
};

export interface RouteMatch {
  key: string;
  entry: RouteEntry;
  /** The parts after the first; the same array for as long as the route stays the same. */
  rest: string[];
}

const DASHBOARD: RouteMatch = { key: '', entry: ROUTES.overview!, rest: [] };

// Screens key their effects on the parts they receive, and the frame renders again for reasons
// of its own (a toast, a poll): a fresh array each time would make every screen act as if the
// route had changed. So the answers for recent routes are kept, keyed by the route's text.
const recent = new Map<string, RouteMatch>();
const RECENT_LIMIT = 32;

/** The route table entry for the route's parts, with the parts the screen receives. */
export function routeEntry(parts: readonly string[]): RouteMatch {
  // Parts never hold "/", so the joined text names the route exactly.
  const key = parts.join('/');
  const known = recent.get(key);
  if (known) return known;
  const first = parts[0] ?? '';
  // "constructor" or "__proto__" in the address is just an unknown route.
  const entry = own(ROUTES, first);
  // An unknown first part shows the Dashboard; no sidebar link is marked for it.
  const match = entry ? { key: first, entry, rest: parts.slice(1) } : DASHBOARD;
  if (recent.size >= RECENT_LIMIT) recent.delete(recent.keys().next().value!);
  recent.set(key, match);
  return match;
}
