import { RefreshCw } from 'lucide-react';
import { useCallback, useState } from 'react';
import { usePoll } from '../../core/poll';
import { IgnoredAnswer } from '../../core/schema';
import { useScopedRequest } from '../../core/scoped';
import { useApp } from '../../frame/AppContext';
import { EmptyState } from '../../frame/EmptyState';
import { relativeTime } from '../../frame/format';
import { LoadingGate } from '../../frame/LoadingGate';
import { ToneChip } from '../../frame/ToneChip';
import {
  cardView,
  headerItems,
  keepSelection,
  moduleName,
  repoBanners,
  scanAllLabel,
  scanPath,
  statusChip,
  unscannedText,
  CodeMapResponse,
  type RepoMap,
} from './codemap';
import type { LayoutWorker } from '../graph/layoutClient';
import { useLayoutWorker } from '../graph/useGraphLayout';
import { ModuleGraph } from './ModuleGraph';
import './CodeMap.css';

export const CODEMAP_POLL_MS = 5_000;

const NO_REPOS_TEXT =
  'Add repositories to this project and Tovra reads them to draw how the code fits together. ';

function useScan(reload: () => void) {
  const request = useScopedRequest();
  const { toast } = useApp();
  return useCallback(
    (repo?: string) => {
      request(scanPath(repo), IgnoredAnswer, { method: 'POST' }).then(
        () => reload(),
        (err: unknown) => toast(err instanceof Error ? err.message : String(err), 'error'),
      );
    },
    [request, reload, toast],
  );
}

function Placements({ repo }: { repo: RepoMap }) {
  const links = repo.links ?? [];
  if (links.length === 0) return null;
  const modules = repo.modules ?? [];
  return (
    <div className="codemap-runs" role="group" aria-label="Where this code runs">
      <b>Runs as</b>
      {links.map((l, i) => (
        <div key={`${l.module}-${l.node}-${i}`} className="codemap-run">
          {moduleName(modules, l.module)} → <span className="mono">{l.node}</span>
          {l.proof && (
            <small className="codemap-note">
              {' '}
              proven by <span className="mono">{l.proof.path}</span>:{' '}
              <span className="mono">{l.proof.text}</span>
            </small>
          )}
        </div>
      ))}
    </div>
  );
}

function RepoCard({
  repos,
  repo,
  onChoose,
  scan,
  selected,
  onSelect,
  layoutWorker,
}: {
  repos: RepoMap[];
  repo: RepoMap;
  onChoose: (name: string) => void;
  scan: (repo?: string) => void;
  selected: string | null;
  onSelect: (id: string | null) => void;
  layoutWorker: LayoutWorker;
}) {
  const chip = statusChip(repo.status);
  const scanning = repo.status === 'scanning';
  const modules = repo.modules ?? [];
  const items = headerItems(repo, relativeTime);
  return (
    <section className="codemap-card card" aria-label={`Code map of ${repo.repo}`}>
      <header className="codemap-head">
        <div className="codemap-switch" role="group" aria-label="Repository">
          {repos.map((r) => (
            <button
              key={r.repo}
              type="button"
              className={r.repo === repo.repo ? 'btn sm plain on' : 'btn sm ghost'}
              aria-pressed={r.repo === repo.repo}
              onClick={() => onChoose(r.repo)}
            >
              {r.repo}
            </button>
          ))}
        </div>
        {items.length > 0 && <span className="codemap-meta">{items.join(' · ')}</span>}
        <ToneChip tone={chip.tone}>{chip.text}</ToneChip>
        <button
          type="button"
          className="btn sm plain codemap-rescan"
          disabled={scanning}
          onClick={() => scan(repo.repo)}
        >
          <RefreshCw
            size={14}
            aria-hidden="true"
            className={scanning ? 'spin' : undefined}
          />{' '}
          {scanning ? 'Scanning…' : 'Rescan'}
        </button>
      </header>
      {repo.summary && <p className="codemap-summary">{repo.summary}</p>}
      {repoBanners(repo).map((text) => (
        <div key={text} className="banner warn">
          {text}
        </div>
      ))}
      {scanning && modules.length === 0 && (
        <div className="skeleton" role="status" aria-label="Scanning" />
      )}
      {modules.length > 0 && (
        <ModuleGraph
          key={repo.repo}
          repo={repo}
          selected={selected}
          onSelect={onSelect}
          layoutWorker={layoutWorker}
        />
      )}
      <Placements repo={repo} />
    </section>
  );
}

export function CodeMapCard() {
  const { project } = useApp();
  const source = usePoll('/api/codemap', CodeMapResponse, CODEMAP_POLL_MS);
  const scan = useScan(source.reload);
  const [chosen, setChosen] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  // One engine for every repository shown here; started by the first graph that needs it.
  const layoutWorker = useLayoutWorker();

  return (
    <LoadingGate source={source}>
      {(data) => {
        const view = cardView(data, project?.repos, chosen);
        if (view.kind === 'none') {
          return (
            <EmptyState title="No repositories connected">
              {NO_REPOS_TEXT}
              <a className="linkbtn" href="#/connectors">
                Connect a code host
              </a>
            </EmptyState>
          );
        }
        if (view.kind === 'unscanned') {
          return (
            <EmptyState title="No scan yet">
              <p>{unscannedText(view.configured)}</p>
              <button type="button" className="btn sm primary" onClick={() => scan()}>
                {scanAllLabel(view.configured)}
              </button>
            </EmptyState>
          );
        }
        return (
          <RepoCard
            repos={view.repos}
            repo={view.repo}
            onChoose={(name) => {
              setChosen(name);
              const next = view.repos.find((r) => r.repo === name);
              if (next) setSelected((s) => keepSelection(s, next));
            }}
            scan={scan}
            selected={selected}
            onSelect={setSelected}
            layoutWorker={layoutWorker}
          />
        );
      }}
    </LoadingGate>
  );
}
