export interface RouteEntry {
  folder: string;
  title: string;
}

/** First route part → screen folder and its title. Anything else is the Dashboard. */
export const ROUTES: Record<string, RouteEntry> = {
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

/** The route table entry for the route's parts, with the parts the screen receives. */
export function routeEntry(parts: string[]): { key: string; entry: RouteEntry; rest: string[] } {
  const first = parts[0] ?? '';
  const entry = ROUTES[first];
  if (entry) return { key: first, entry, rest: parts.slice(1) };
  // An unknown first part shows the Dashboard; no sidebar link is marked for it.
  return { key: '', entry: ROUTES.overview!, rest: [] };
}
