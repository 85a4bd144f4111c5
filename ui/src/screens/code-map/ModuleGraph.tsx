import type { Edge } from '@xyflow/react';
import { useMemo } from 'react';
import { GraphCanvas } from '../graph/GraphCanvas';
import { placedAt } from '../graph/layout';
import type { LayoutWorker } from '../graph/layoutClient';
import { useGraphLayout } from '../graph/useGraphLayout';
import {
  kindColour,
  legendKinds,
  MODULE_NODE_HEIGHT,
  MODULE_NODE_WIDTH,
  moduleLayoutOf,
  moduleLinks,
  type RepoMap,
} from './codemap';
import { ModuleNode, type ModuleFlowNode } from './ModuleNode';
import { ModuleDetail, ModuleList } from './ModulePanel';

const NODE_TYPES = { module: ModuleNode };
const NODE_SIZE = { width: MODULE_NODE_WIDTH, height: MODULE_NODE_HEIGHT };

/** The module graph of one repository, beside its side panel. Keyed by repository by its parent. */
export function ModuleGraph({
  repo,
  selected,
  onSelect,
  layoutWorker,
}: {
  repo: RepoMap;
  selected: string | null;
  onSelect: (id: string | null) => void;
  layoutWorker: LayoutWorker;
}) {
  // Each poll rebuilds the request; only a changed module set or link set lays out again.
  const request = useMemo(() => moduleLayoutOf(repo), [repo]);
  const layout = useGraphLayout(request, layoutWorker);
  const modules = repo.modules ?? [];

  const nodes = useMemo<ModuleFlowNode[]>(() => {
    const out: ModuleFlowNode[] = [];
    for (const m of modules) {
      const position = placedAt(layout.positions, m.id);
      if (!position) continue;
      out.push({
        id: m.id,
        type: 'module',
        position,
        data: { name: m.name, kind: m.kind, purpose: m.purpose ?? '', selected: m.id === selected },
      });
    }
    return out;
  }, [modules, layout.positions, selected]);
  const edges = useMemo<Edge[]>(
    () =>
      moduleLinks(repo, selected)
        .filter((l) => placedAt(layout.positions, l.source) && placedAt(layout.positions, l.target))
        .map((l) => ({
          id: l.id,
          source: l.source,
          target: l.target,
          label: l.label,
          className: l.highlighted ? 'highlighted' : undefined,
          zIndex: l.highlighted ? 1 : 0,
        })),
    [repo, selected, layout.positions],
  );
  const kinds = legendKinds(modules);
  const module = selected === null ? undefined : modules.find((m) => m.id === selected);

  return (
    <div className="codemap-graph">
      <div className="codemap-canvas-wrap">
        {layout.error && (
          <div className="banner bad" role="alert">
            Could not lay out the map: {layout.error}
          </div>
        )}
        <div className="codemap-canvas-box">
          <GraphCanvas<ModuleFlowNode>
            className="codemap-canvas"
            ariaLabel="Module graph"
            nodes={nodes}
            edges={edges}
            nodeTypes={NODE_TYPES}
            nodeSize={NODE_SIZE}
            status={layout.layingOut ? `Laying out ${layout.layingOut} modules…` : null}
            onNodeClick={(node) => onSelect(node.id)}
            onPaneClick={() => onSelect(null)}
          />
          <ul className="codemap-legend" aria-label="Module kinds">
            {kinds.map((k) => (
              <li key={k}>
                <span style={{ background: kindColour(k) }} aria-hidden="true" />
                {k}
              </li>
            ))}
          </ul>
        </div>
      </div>
      {module ? (
        <ModuleDetail
          repo={repo}
          module={module}
          onSelect={(id) => onSelect(id)}
          onClear={() => onSelect(null)}
        />
      ) : (
        <ModuleList repo={repo} onSelect={(id) => onSelect(id)} />
      )}
    </div>
  );
}
