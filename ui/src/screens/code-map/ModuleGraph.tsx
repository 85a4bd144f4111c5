import type { Edge } from '@xyflow/react';
import { useMemo } from 'react';
import { GraphCanvas } from '../graph/GraphCanvas';
import { positionOf } from '../graph/layout';
import { useGraphLayout } from '../graph/useGraphLayout';
import {
  kindColour,
  layoutKeyOf,
  legendKinds,
  moduleLayoutOf,
  moduleLinks,
  type RepoMap,
} from './codemap';
import { ModuleNode, type ModuleFlowNode } from './ModuleNode';
import { ModuleDetail, ModuleList } from './ModulePanel';

const NODE_TYPES = { module: ModuleNode };

/** The module graph of one repository, beside its side panel. Keyed by repository by its parent. */
export function ModuleGraph({
  repo,
  selected,
  onSelect,
}: {
  repo: RepoMap;
  selected: string | null;
  onSelect: (id: string | null) => void;
}) {
  const layout = useGraphLayout(layoutKeyOf(repo), () => moduleLayoutOf(repo));
  const modules = repo.modules ?? [];

  const nodes = useMemo<ModuleFlowNode[]>(
    () =>
      modules.map((m) => ({
        id: m.id,
        type: 'module',
        position: positionOf(layout.positions, m.id),
        data: { name: m.name, kind: m.kind, purpose: m.purpose ?? '', selected: m.id === selected },
      })),
    [modules, layout.positions, selected],
  );
  const edges = useMemo<Edge[]>(
    () =>
      moduleLinks(repo, selected).map((l) => ({
        id: l.id,
        source: l.source,
        target: l.target,
        label: l.label,
        className: l.highlighted ? 'highlighted' : undefined,
        zIndex: l.highlighted ? 1 : 0,
      })),
    [repo, selected],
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
            key={layout.positions ? 'laid-out' : 'unplaced'}
            className="codemap-canvas"
            ariaLabel="Module graph"
            nodes={nodes}
            edges={edges}
            nodeTypes={NODE_TYPES}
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
