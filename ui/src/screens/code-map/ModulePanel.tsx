import { ArrowRight, ExternalLink, MessageSquare } from 'lucide-react';
import { openExternal } from '../../core/opener';
import { navigate } from '../../frame/routes';
import {
  chatRoute,
  fileUrl,
  kindColour,
  moduleRelations,
  placementsOf,
  type CodeModule,
  type ModuleRelation,
  type RepoMap,
} from './codemap';

const PROOF_NOTE =
  'Every link was checked against the quoted line of code. Modules or links Tovra could not prove are left out.';

export function KindTag({ kind }: { kind: string }) {
  return (
    <span className="codemap-kind" style={{ color: kindColour(kind) }}>
      {kind}
    </span>
  );
}

/** A repository path: opens on the code host when the repository has an address there. */
export function RepoPath({ repo, path }: { repo: RepoMap; path: string }) {
  const url = fileUrl(repo.blob_url, path);
  if (!url) return <code className="codemap-path wrap-any">{path}</code>;
  return (
    <button type="button" className="linkbtn codemap-path wrap-any" onClick={() => openExternal(url)}>
      <code>{path}</code> <ExternalLink size={12} aria-hidden="true" />
    </button>
  );
}

export function ModuleList({ repo, onSelect }: { repo: RepoMap; onSelect: (id: string) => void }) {
  const modules = repo.modules ?? [];
  return (
    <aside className="codemap-panel card" aria-label="Modules">
      <h3>
        {modules.length} modules, {(repo.edges ?? []).length} verified links
      </h3>
      <ul className="codemap-modules">
        {modules.map((m) => (
          <li key={m.id}>
            <button type="button" className="codemap-module-btn" onClick={() => onSelect(m.id)}>
              <KindTag kind={m.kind} />
              <b>{m.name}</b>
              {m.purpose && <small>{m.purpose}</small>}
            </button>
          </li>
        ))}
      </ul>
      <p className="codemap-note">{PROOF_NOTE}</p>
    </aside>
  );
}

function RelationRows({
  title,
  rows,
  repo,
  onSelect,
}: {
  title: string;
  rows: ModuleRelation[];
  repo: RepoMap;
  onSelect: (id: string) => void;
}) {
  if (rows.length === 0) return null;
  return (
    <section>
      <h4>{title}</h4>
      <ul className="codemap-relations">
        {rows.map((r, i) => (
          <li key={`${r.other}-${i}`}>
            <div className="codemap-relation-head">
              <button type="button" className="linkbtn" onClick={() => onSelect(r.other)}>
                <ArrowRight size={12} aria-hidden="true" /> {r.otherName}
              </button>
              <span className="chip chip-grey">{r.relation}</span>
            </div>
            {r.evidence && (
              <>
                <code className="codemap-evidence">{r.evidence.text}</code>
                <RepoPath repo={repo} path={r.evidence.path} />
              </>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function ModuleDetail({
  repo,
  module,
  onSelect,
  onClear,
}: {
  repo: RepoMap;
  module: CodeModule;
  onSelect: (id: string) => void;
  onClear: () => void;
}) {
  const { uses, usedBy } = moduleRelations(repo, module.id);
  const placements = placementsOf(repo, module.id);
  const entrypoints = module.entrypoints ?? [];
  return (
    <aside className="codemap-panel card" aria-label={`Module ${module.name}`}>
      <button type="button" className="linkbtn" onClick={onClear}>
        All modules
      </button>
      <h3 className="codemap-title wrap-any">{module.name}</h3>
      <KindTag kind={module.kind} />
      {module.purpose && <p className="codemap-purpose">{module.purpose}</p>}
      <a className="btn ghost sm codemap-ask" href={`#/${chatRoute(module.name)}`}>
        <MessageSquare size={14} aria-hidden="true" /> Ask Tovra about this module
      </a>
      <section>
        <h4>Code</h4>
        <ul className="codemap-paths">
          {(module.paths ?? []).map((p) => (
            <li key={p}>
              <RepoPath repo={repo} path={p} />
            </li>
          ))}
        </ul>
      </section>
      {entrypoints.length > 0 && (
        <section>
          <h4>Entry points</h4>
          <ul className="codemap-paths">
            {entrypoints.map((p) => (
              <li key={p}>
                <RepoPath repo={repo} path={p} />
              </li>
            ))}
          </ul>
        </section>
      )}
      <RelationRows title="Uses" rows={uses} repo={repo} onSelect={onSelect} />
      <RelationRows title="Used by" rows={usedBy} repo={repo} onSelect={onSelect} />
      {placements.length > 0 && (
        <section>
          <h4>Runs as</h4>
          <ul className="codemap-paths">
            {placements.map((p, i) => (
              <li key={`${p.node}-${i}`}>
                <button type="button" className="linkbtn" onClick={() => navigate('topology')}>
                  <code>{p.node}</code>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </aside>
  );
}
