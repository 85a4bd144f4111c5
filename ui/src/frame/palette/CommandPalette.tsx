import * as v from 'valibot';
import { Search } from 'lucide-react';
import {
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { usePoll } from '../../core/poll';
import { cutText, ELLIPSIS, prefixOf } from '../../core/text';
import { optList, optText, text } from '../../core/schema';
import { useApp } from '../AppContext';
import { useLive } from '../LiveContext';
import { navigate } from '../routes';
import { navGroups } from '../Sidebar';
import {
  isTextTarget,
  MATCH_CHARS,
  pushRecent,
  rankItems,
  recentEntry,
  readRecent,
  writeRecent,
  type PaletteKind,
  type RecentEntry,
} from './match';
import './CommandPalette.css';

// The palette reads only names and ids; each list is fetched when the palette opens. Until it
// has answered, the stored recent entries of that kind stand in for it.
const Connectors = v.object({ connectors: optList(v.object({ id: text, name: text })) });
const Services = v.object({ services: optList(v.object({ entity: text, name: optText })) });
const Sessions = v.object({
  sessions: optList(v.object({ session_id: text, title: optText })),
});

const KIND_LABEL: Record<PaletteKind, string> = {
  screen: 'Screen',
  project: 'Project',
  incident: 'Incident',
  connector: 'Connector',
  service: 'Service',
  conversation: 'Conversation',
};

type Target = RecentEntry;

/** Ctrl+K or Cmd+K anywhere; "/" only where it would not be typed into a text box. */
export function isPaletteKey(e: globalThis.KeyboardEvent): boolean {
  if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'k') {
    return true;
  }
  return e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey && !isTextTarget(e.target);
}

/** Opens on its keys; mounted once by the main frame. */
export function CommandPalette({
  extraScreens = [],
}: {
  extraScreens?: ReadonlyArray<{ route: string; label: string }>;
}) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.defaultPrevented || !isPaletteKey(e)) return;
      e.preventDefault();
      // The shortcut closes it again; "/" never reaches here while its box has focus.
      const toggles = e.key !== '/';
      setOpen((was) => (toggles ? !was : true));
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
  return open ? <PaletteDialog extraScreens={extraScreens} onClose={() => setOpen(false)} /> : null;
}

function PaletteDialog({
  extraScreens,
  onClose,
}: {
  extraScreens: ReadonlyArray<{ route: string; label: string }>;
  onClose(): void;
}) {
  const { projects, project, selectProject } = useApp();
  const { incidents } = useLive();
  const connectors = usePoll('/api/connectors', Connectors, 0);
  const services = usePoll('/api/telemetry?range=1h', Services, 0);
  const sessions = usePoll('/api/chat/sessions', Sessions, 0);
  const [query, setQuery] = useState('');
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const [recent, setRecent] = useState(readRecent);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const returnTo = useRef<Element | null>(document.activeElement);
  const id = useId();

  const targets = useMemo<Target[]>(() => {
    const out: Target[] = [];
    const screens = [...extraScreens, ...navGroups(projects?.length ?? 0).flatMap((g) => g.links)];
    for (const s of screens) {
      out.push({
        key: `screen:${s.route}`,
        kind: 'screen',
        label: s.label,
        route: s.route,
      });
    }
    for (const p of projects ?? []) {
      out.push({
        key: `project:${p.id}`,
        kind: 'project',
        label: p.name,
        detail: p.id,
        route: 'overview',
        selects: p.id,
      });
    }
    // Subjects below belong to the selected project; their keys carry it so recents do not
    // point into another project.
    const pid = project?.id ?? '';
    for (const i of incidents.data?.incidents ?? []) {
      out.push({
        key: `incident:${pid}:${i.id}`,
        kind: 'incident',
        label: i.title || i.id,
        detail: i.id,
        route: `incidents/${encodeURIComponent(i.id)}`,
      });
    }
    for (const c of connectors.data?.connectors ?? []) {
      out.push({
        key: `connector:${pid}:${c.id}`,
        kind: 'connector',
        label: c.name || c.id,
        detail: c.id,
        route: `connectors/${encodeURIComponent(c.id)}`,
      });
    }
    for (const s of services.data?.services ?? []) {
      out.push({
        key: `service:${pid}:${s.entity}`,
        kind: 'service',
        label: s.name || s.entity,
        detail: s.entity,
        route: 'overview/services',
      });
    }
    for (const s of sessions.data?.sessions ?? []) {
      out.push({
        key: `conversation:${pid}:${s.session_id}`,
        kind: 'conversation',
        label: s.title || 'Untitled conversation',
        route: `chat/session/${encodeURIComponent(s.session_id)}`,
      });
    }
    // A list that has not answered (still loading, or failed) keeps its stored recent entries
    // of this project; one that has answered shows only what it holds, with today's names.
    const answered: Record<PaletteKind, boolean> = {
      screen: true,
      project: projects !== undefined,
      incident: incidents.data !== undefined,
      connector: connectors.data !== undefined,
      service: services.data !== undefined,
      conversation: sessions.data !== undefined,
    };
    const have = new Set(out.map((t) => t.key));
    for (const r of recent) {
      const ofProject =
        r.kind === 'screen' || r.kind === 'project' || r.key.startsWith(`${r.kind}:${pid}:`);
      if (!answered[r.kind] && ofProject && !have.has(r.key)) out.push(r);
    }
    return out;
  }, [
    extraScreens,
    projects,
    project,
    incidents.data,
    connectors.data,
    services.data,
    sessions.data,
    recent,
  ]);

  const recentKeys = useMemo(() => recent.map((r) => r.key), [recent]);
  const ranked = useMemo(() => rankItems(targets, query, recentKeys), [targets, query, recentKeys]);
  // The selection follows its item, not its place, so lists answering while the user moves
  // through the results never shift it onto another item.
  const at = activeKey === null ? -1 : ranked.findIndex((r) => r.item.key === activeKey);
  const current = at === -1 ? 0 : at;
  const select = (i: number) => setActiveKey(ranked[i]?.item.key ?? null);
  // The first result is held by its key too, so an answer that ranks above it does not take over
  // the highlight the user is about to press Enter on.
  const first = ranked[0]?.item.key ?? null;
  useEffect(() => {
    if (activeKey === null && first !== null) setActiveKey(first);
  }, [activeKey, first]);

  // Stored entries take the names the lists answer with, for the next opening.
  useEffect(() => {
    const fresh = new Map(targets.map((t) => [t.key, t]));
    let changed = false;
    const next = recent.map((r) => {
      const t = fresh.get(r.key);
      if (!t || t === r || (t.label === r.label && t.detail === r.detail && t.route === r.route)) {
        return r;
      }
      changed = true;
      return recentEntry(t);
    });
    if (changed) {
      setRecent(next);
      writeRecent(next);
    }
  }, [targets, recent]);
  const loading = connectors.loading || services.loading || sessions.loading;

  useEffect(() => {
    inputRef.current?.focus();
    const back = returnTo.current;
    return () => {
      if (back instanceof HTMLElement && back.isConnected) back.focus();
    };
  }, []);

  useEffect(() => {
    listRef.current
      ?.querySelector(`[data-index="${current}"]`)
      ?.scrollIntoView?.({ block: 'nearest' });
  }, [current]);

  const choose = (t: Target) => {
    const next = pushRecent(recent, t);
    setRecent(next);
    writeRecent(next);
    onClose();
    if (t.selects !== undefined) selectProject(t.selects);
    navigate(t.route);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const n = ranked.length;
    if (e.key === 'ArrowDown' && n > 0) {
      e.preventDefault();
      select((current + 1) % n);
    } else if (e.key === 'ArrowUp' && n > 0) {
      e.preventDefault();
      select((current - 1 + n) % n);
    } else if (e.key === 'Home' && n > 0 && e.ctrlKey) {
      e.preventDefault();
      select(0);
    } else if (e.key === 'End' && n > 0 && e.ctrlKey) {
      e.preventDefault();
      select(n - 1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const hit = ranked[current];
      if (hit) choose(hit.item);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    } else if (e.key === 'Tab') {
      // Focus stays in the dialog: the list is reached with the arrows.
      e.preventDefault();
    }
  };

  const listId = `${id}-list`;
  const optionId = (i: number) => `${id}-opt-${i}`;
  return (
    <div className="palette-backdrop" onMouseDown={onClose}>
      <div
        className="palette"
        role="dialog"
        aria-modal="true"
        aria-label="Go to"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="palette-input">
          <Search size={16} aria-hidden />
          <input
            ref={inputRef}
            role="combobox"
            aria-label="Go to a screen, project, incident, connector, service or conversation"
            aria-expanded="true"
            aria-controls={listId}
            aria-autocomplete="list"
            aria-activedescendant={ranked.length > 0 ? optionId(current) : undefined}
            placeholder="Go to…"
            value={query}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => {
              setQuery(e.target.value);
              setActiveKey(null);
            }}
            onKeyDown={onKeyDown}
          />
          <kbd>Esc</kbd>
        </div>
        <ul className="palette-list" role="listbox" id={listId} ref={listRef} aria-label="Results">
          {ranked.map((r, i) => (
            <li
              key={r.item.key}
              id={optionId(i)}
              data-index={i}
              role="option"
              aria-selected={i === current}
              className={i === current ? 'palette-item active' : 'palette-item'}
              onMouseMove={() => i !== current && select(i)}
              onClick={() => choose(r.item)}
            >
              <span className="palette-label">
                <Highlighted text={r.item.label} hits={r.hits} />
              </span>
              {recentKeys.includes(r.item.key) ? (
                <span className="palette-recent">recent</span>
              ) : null}
              <span className="palette-kind">{KIND_LABEL[r.item.kind]}</span>
            </li>
          ))}
        </ul>
        <div className="palette-status" role="status" aria-live="polite">
          {ranked.length === 0
            ? loading
              ? 'Loading…'
              : `Nothing matches “${query.trim()}”`
            : ranked.length === 1
              ? '1 result'
              : `${ranked.length} results`}
        </div>
      </div>
    </div>
  );
}

/**
 * The label with its matched characters marked. Only the part the matcher reads is drawn (the
 * row shows one line anyway); a longer label ends in an ellipsis and shows whole on hover.
 */
function Highlighted({ text: label, hits }: { text: string; hits: number[] }) {
  const shown = prefixOf(label, MATCH_CHARS);
  const more = shown.length < label.length ? ELLIPSIS : '';
  const parts: ReactNode[] = [];
  let at = 0;
  for (let k = 0; k < hits.length;) {
    // A run of consecutive hits is one mark.
    let end = k + 1;
    while (end < hits.length && hits[end] === hits[end - 1]! + 1) end++;
    const from = hits[k]!;
    const to = hits[end - 1]! + 1;
    if (from > at) parts.push(<span key={at}>{shown.slice(at, from)}</span>);
    parts.push(<mark key={from}>{shown.slice(from, to)}</mark>);
    at = to;
    k = end;
  }
  if (at < shown.length || more) parts.push(<span key={at}>{shown.slice(at) + more}</span>);
  return <span title={more ? cutText(label, 1000) : undefined}>{parts}</span>;
}
