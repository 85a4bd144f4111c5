import crypto from 'node:crypto';
import { appTemplate, infraTemplate } from './templates.js';

/*
 * What a code map holds (modules, links proven by quoted lines, placements on the system map) and
 * how a scan's result is put together from a repository's template.
 */

export interface Module {
  id: string;
  name: string;
  kind: string;
  purpose: string;
  paths: string[];
  entrypoints: string[];
}

export interface Edge {
  source: string;
  target: string;
  relation: string;
  evidence: { path: string; text: string };
}

export interface Placement {
  module: string;
  node: string;
  proof?: { path: string; text: string };
}

export interface RepoMap {
  repo: string;
  branch: string;
  sha: string;
  files: number;
  scanned_at: number | null;
  status: 'ready' | 'partial' | 'scanning' | 'abstained' | 'failed';
  summary?: string;
  reason?: string;
  truncated: boolean;
  blob_url?: string;
  modules: Module[];
  edges: Edge[];
  links: Placement[];
  /** While scanning: share done (0 to 1) and what the scan is doing. */
  progress?: number;
  phase?: string;
}

export function hashInt(text: string): number {
  return crypto.createHash('sha256').update(text).digest().readUInt32BE(0);
}

/** A system map node as placements need it. */
export interface MapNode {
  id: string;
  name: string;
  kind: string;
}

/** The modules, proven links and placements a scan of `repo` finds, placed on the project's system map. */
export function buildMap(
  repo: string,
  nodes: MapNode[],
): { summary: string; modules: Module[]; edges: Edge[]; links: Placement[] } {
  const [owner = 'acme', name = repo] = repo.includes('/') ? repo.split('/', 2) : ['acme', repo];
  const short = name.replace(/[^a-z0-9-]/gi, '-').toLowerCase();
  const t = /infra|terraform|ops|platform|deploy/i.test(name)
    ? infraTemplate(owner, short)
    : appTemplate(owner, short);
  const links: Placement[] = [];
  const taken = new Set<string>();
  for (const mod of t.modules) {
    const ra = t.runsAs[mod.id];
    if (!ra) continue;
    let hit: MapNode | undefined;
    for (const kind of ra.kinds) {
      hit = nodes.find(
        (n) =>
          n.kind === kind &&
          !taken.has(n.id) &&
          (!ra.words.length || ra.words.some((w) => `${n.id} ${n.name}`.toLowerCase().includes(w))),
      );
      if (hit) break;
    }
    if (!hit) continue;
    taken.add(hit.id);
    links.push({ module: mod.id, node: hit.id, proof: ra.proof });
  }
  return { summary: t.summary(name), modules: t.modules, edges: t.edges, links };
}
