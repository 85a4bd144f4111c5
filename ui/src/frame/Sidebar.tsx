import {
  Activity,
  Cable,
  ChevronsUpDown,
  FileClock,
  LayoutDashboard,
  MessageSquare,
  Network,
  Plus,
  Server,
  Settings,
  Siren,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { BrandMark } from '../assets/BrandMark';
import type { Project } from '../core/types';
import { useApp } from './AppContext';
import { badgeLabel, type IncidentCounts } from './liveData';
import { useLive } from './LiveContext';
import { navigate } from './routes';
import { projectInitials } from './initials';

interface NavLink {
  route: string;
  label: string;
  icon: LucideIcon;
}

export const NAV_GROUPS: ReadonlyArray<{ name: string; links: NavLink[] }> = [
  {
    name: 'Operate',
    links: [
      { route: 'overview', label: 'Dashboard', icon: LayoutDashboard },
      { route: 'incidents', label: 'Incidents', icon: Siren },
      { route: 'topology', label: 'Topology', icon: Network },
      { route: 'chat', label: 'Ask Tovra', icon: MessageSquare },
    ],
  },
  {
    name: 'Configure',
    links: [
      { route: 'connectors', label: 'Connectors', icon: Cable },
      { route: 'watchers', label: 'Watchers', icon: Server },
      { route: 'audit', label: 'Audit trail', icon: FileClock },
      { route: 'settings', label: 'Settings', icon: Settings },
    ],
  },
];

/** Looks after several clients at once: shown first once there are two or more projects. */
export const CLIENTS_LINK: NavLink = { route: 'clients', label: 'All clients', icon: Users };

/** The sidebar's groups for this many projects. */
export function navGroups(projectCount: number): ReadonlyArray<{ name: string; links: NavLink[] }> {
  if (projectCount < 2) return NAV_GROUPS;
  const [first, ...rest] = NAV_GROUPS;
  return [{ ...first!, links: [CLIENTS_LINK, ...first!.links] }, ...rest];
}

/** "this computer" for a local watcher, else its kind with the first "_" as a space. */
export function watchedFrom(project: Project | undefined): string {
  const kind = project?.watcher?.kind;
  if (!kind) return '';
  return kind === 'local' ? 'this computer' : kind.replace('_', ' ');
}

export function IncidentBadge({ counts }: { counts: IncidentCounts }) {
  if (counts.open <= 0) return null;
  return (
    <span
      className={counts.waiting > 0 ? 'nav-badge hot' : 'nav-badge'}
      aria-label={badgeLabel(counts)}
    >
      {counts.open}
    </span>
  );
}

function ProjectSwitcher({ live }: { live: boolean }) {
  const { projects, project, selectProject } = useApp();
  const [open, setOpen] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (boxRef.current && !boxRef.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  return (
    <div className="switcher" ref={boxRef}>
      <button
        type="button"
        className="switcher-btn"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={`Switch project. Current: ${project?.name ?? 'none'}`}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="switcher-tile">{projectInitials(project?.name)}</span>
        <span className="switcher-text">
          <b>{project?.name ?? 'No project'}</b>
          <small>
            <i className={live ? 'dot on' : 'dot'} />
            {watchedFrom(project)}
          </small>
        </span>
        <ChevronsUpDown size={16} aria-hidden />
      </button>
      {open ? (
        <div className="switcher-menu" role="menu">
          {(projects ?? []).map((p) => (
            <button
              key={p.id}
              type="button"
              role="menuitem"
              className={p.id === project?.id ? 'active' : undefined}
              aria-current={p.id === project?.id ? 'true' : undefined}
              onClick={() => {
                selectProject(p.id);
                setOpen(false);
                navigate('overview');
              }}
            >
              {p.name}
            </button>
          ))}
          <button
            type="button"
            role="menuitem"
            className="new"
            onClick={() => {
              setOpen(false);
              navigate('new');
            }}
          >
            <Plus size={14} aria-hidden /> New project
          </button>
        </div>
      ) : null}
    </div>
  );
}

export function Sidebar({ current }: { current: string }) {
  const { live, counts } = useLive();
  return <SidebarBody current={current} live={live} counts={counts} />;
}

// The live data changes with every metrics message; the sidebar only with its three inputs.
const SidebarBody = memo(function SidebarBody({
  current,
  live,
  counts,
}: {
  current: string;
  live: boolean;
  counts: IncidentCounts;
}) {
  const { version, projects } = useApp();
  const groups = navGroups(projects?.length ?? 0);
  return (
    <aside className="sidebar">
      <div className="brand">
        <BrandMark size={26} />
        <span>Tovra</span>
      </div>
      <ProjectSwitcher live={live} />
      <nav className="nav" aria-label="Main">
        {groups.map((g) => (
          <div className="nav-group" key={g.name}>
            <h2>{g.name}</h2>
            {g.links.map((l) => {
              const Icon = l.icon;
              const here = l.route === current;
              return (
                <a
                  key={l.route}
                  href={`#/${l.route}`}
                  className={here ? 'nav-link current' : 'nav-link'}
                  aria-current={here ? 'page' : undefined}
                >
                  <Icon size={16} aria-hidden />
                  <span className="nav-label">{l.label}</span>
                  {l.route === 'incidents' ? <IncidentBadge counts={counts} /> : null}
                </a>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="foot">
        <div className="foot-live">
          <i className={live ? 'dot on' : 'dot off'} />
          {live ? 'Monitoring' : 'Event stream offline'}
        </div>
        <div className="foot-core mono">
          <Activity size={12} aria-hidden />
          {' core '}
          {version || '…'}
        </div>
      </div>
    </aside>
  );
});
