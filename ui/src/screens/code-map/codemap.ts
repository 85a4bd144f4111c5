// The code map response as the screen reads it, and the pure rules of the card.
import * as v from 'valibot';
import { own } from '../../core/own';
import {
  list,
  maybe,
  maybeText,
  openEnum,
  optBool,
  optList,
  optNum,
  optText,
  optTime,
  text,
} from '../../core/schema';
import type { Tone } from '../../frame/ToneChip';
import { plainLayoutRequest, type LayoutGraph } from '../graph/layout';

export const CodeModule = v.object({
  id: text,
  name: text,
  kind: text,
  purpose: optText,
  paths: optList(text),
  entrypoints: optList(text),
});
export type CodeModule = v.InferOutput<typeof CodeModule>;

export const Evidence = v.object({ path: text, text: text });
export type Evidence = v.InferOutput<typeof Evidence>;

export const ModuleEdge = v.object({
  source: text,
  target: text,
  relation: optText,
  evidence: maybe(Evidence),
});
export type ModuleEdge = v.InferOutput<typeof ModuleEdge>;

export const Placement = v.object({ module: text, node: text, proof: maybe(Evidence) });
export type Placement = v.InferOutput<typeof Placement>;

export const REPO_STATUSES = ['ready', 'partial', 'scanning', 'abstained', 'failed'] as const;
export type RepoStatus = (typeof REPO_STATUSES)[number];

export const RepoMap = v.object({
  repo: text,
  branch: optText,
  sha: maybeText,
  files: optNum(),
  scanned_at: optTime,
  status: openEnum(REPO_STATUSES),
  summary: optText,
  reason: optText,
  truncated: optBool(),
  blob_url: maybeText,
  modules: optList(CodeModule),
  edges: optList(ModuleEdge),
  links: optList(Placement),
});
export type RepoMap = v.InferOutput<typeof RepoMap>;

export const CodeMapResponse = v.object({
  /** Absent: the project's own repositories are what it reads. */
  configured: maybe(list(text)),
  repos: optList(RepoMap),
});
export type CodeMapResponse = v.InferOutput<typeof CodeMapResponse>;

export const MODULE_NODE_WIDTH = 200;
export const MODULE_NODE_HEIGHT = 100;

export type CardView =
  | { kind: 'none' }
  | { kind: 'unscanned'; configured: string[] }
  | { kind: 'repo'; repos: RepoMap[]; repo: RepoMap };

/** Repositories the project reads: the answer's list, else the project's own. */
export function configuredRepos(
  response: CodeMapResponse,
  projectRepos: readonly string[] | undefined,
): string[] {
  return response.configured ?? [...(projectRepos ?? [])];
}

/** Which card to show; the chosen repository, else the first (also when the chosen one is gone). */
export function cardView(
  response: CodeMapResponse,
  projectRepos: readonly string[] | undefined,
  chosen: string | null,
): CardView {
  const repos = response.repos ?? [];
  const configured = configuredRepos(response, projectRepos);
  if (repos.length === 0)
    return configured.length === 0 ? { kind: 'none' } : { kind: 'unscanned', configured };
  const repo = repos.find((r) => r.repo === chosen) ?? repos[0]!;
  return { kind: 'repo', repos, repo };
}

export function unscannedText(configured: readonly string[]): string {
  return `Tovra's agent reads ${configured.join(', ')} and maps its modules. It needs Tovra Cloud for inference.`;
}

export function scanAllLabel(configured: readonly string[]): string {
  return configured.length > 1 ? 'Scan repositories' : `Scan ${configured[0] ?? ''}`;
}

const CHIPS: Record<string, { tone: Tone; text: string }> = {
  ready: { tone: 'green', text: 'ready' },
  partial: { tone: 'amber', text: 'structure only' },
  scanning: { tone: 'amber', text: 'scanning' },
  abstained: { tone: 'grey', text: 'abstained' },
  failed: { tone: 'red', text: 'failed' },
};

export function statusChip(status: string): { tone: Tone; text: string } {
  return own(CHIPS, status) ?? { tone: 'grey', text: status };
}

/** The muted header line's items. */
export function headerItems(
  repo: RepoMap,
  relative: (v: number | string) => string,
  locale?: string,
): string[] {
  const items: string[] = [];
  if (repo.sha) items.push(`${repo.branch ?? ''} @ ${repo.sha.slice(0, 7)}`);
  if (repo.files) items.push(`${repo.files.toLocaleString(locale)} files read`);
  if (
    repo.scanned_at !== undefined &&
    repo.scanned_at !== null &&
    repo.scanned_at !== '' &&
    repo.status !== 'scanning'
  ) {
    items.push(`scanned ${relative(repo.scanned_at)}`);
  }
  return items;
}

export const TRUNCATED_TEXT =
  'This repository is very large; GitHub returned a partial file list, so the map may miss some directories.';

/** Warning banners above the map, in order. */
export function repoBanners(repo: RepoMap): string[] {
  const banners: string[] = [];
  if (repo.status === 'abstained' || repo.status === 'failed' || repo.status === 'partial') {
    let text = repo.reason || 'The scan did not produce a verified map.';
    if (repo.status === 'partial') {
      text +=
        ' Showing the structure and imports found in the code itself; module purposes need the agent.';
    } else if ((repo.modules ?? []).length > 0) {
      text += ' Showing the last verified map.';
    }
    banners.push(text);
  }
  if (repo.truncated) banners.push(TRUNCATED_TEXT);
  return banners;
}

const KIND_COLOURS: Record<string, string> = {
  api: 'var(--mgt)',
  ui: 'var(--okt)',
  data: 'var(--bl)',
  worker: 'var(--wn)',
  infra: 'var(--vi)',
  lib: 'var(--t2)',
  config: 'var(--t2)',
  test: 'var(--t2)',
  docs: 'var(--t2)',
};

export function kindColour(kind: string): string {
  return own(KIND_COLOURS, kind) ?? 'var(--t3)';
}

/** Distinct module kinds in order of first appearance. */
export function legendKinds(modules: readonly CodeModule[]): string[] {
  return [...new Set(modules.map((m) => m.kind))];
}

/** A module's name, or the id itself when no module has it. */
export function moduleName(modules: readonly CodeModule[], id: string): string {
  return modules.find((m) => m.id === id)?.name ?? id;
}

export function moduleLayoutOf(repo: RepoMap): LayoutGraph {
  return plainLayoutRequest(
    (repo.modules ?? []).map((m) => ({
      id: m.id,
      width: MODULE_NODE_WIDTH,
      height: MODULE_NODE_HEIGHT,
    })),
    repo.edges ?? [],
  );
}

export interface ModuleLink {
  id: string;
  source: string;
  target: string;
  label: string;
  highlighted: boolean;
}

/** One link per edge between known modules, identifier c<index>; highlighted when it touches the selection. */
export function moduleLinks(repo: RepoMap, selected: string | null): ModuleLink[] {
  const ids = new Set((repo.modules ?? []).map((m) => m.id));
  const out: ModuleLink[] = [];
  (repo.edges ?? []).forEach((e, index) => {
    if (!ids.has(e.source) || !ids.has(e.target)) return;
    out.push({
      id: `c${index}`,
      source: e.source,
      target: e.target,
      label: e.relation ?? '',
      highlighted: selected !== null && (e.source === selected || e.target === selected),
    });
  });
  return out;
}

/**
 * The address of a file on the code host, or null when the repository has none. Only web
 * addresses are opened: anything else from the core (a script or file address) stays plain code.
 */
export function fileUrl(blobUrl: string | null | undefined, path: string): string | null {
  if (!blobUrl) return null;
  try {
    const url = new URL(blobUrl + path);
    return url.protocol === 'https:' || url.protocol === 'http:' ? blobUrl + path : null;
  } catch {
    return null;
  }
}

export interface ModuleRelation {
  other: string;
  otherName: string;
  relation: string;
  evidence?: Evidence;
}

export function moduleRelations(
  repo: RepoMap,
  id: string,
): { uses: ModuleRelation[]; usedBy: ModuleRelation[] } {
  const modules = repo.modules ?? [];
  const uses: ModuleRelation[] = [];
  const usedBy: ModuleRelation[] = [];
  const toward = (e: ModuleEdge, other: string): ModuleRelation => ({
    other,
    otherName: moduleName(modules, other),
    relation: e.relation ?? '',
    evidence: e.evidence,
  });
  for (const e of repo.edges ?? []) {
    if (e.source === id) uses.push(toward(e, e.target));
    if (e.target === id) usedBy.push(toward(e, e.source));
  }
  return { uses, usedBy };
}

export function placementsOf(repo: RepoMap, id: string): Placement[] {
  return (repo.links ?? []).filter((l) => l.module === id);
}

/** The selected module kept across a change of repository only when the new one has it. */
export function keepSelection(selected: string | null, repo: RepoMap): string | null {
  if (selected === null) return null;
  return (repo.modules ?? []).some((m) => m.id === selected) ? selected : null;
}

export function chatRoute(name: string): string {
  return `chat/module/${encodeURIComponent(name)}`;
}

export function scanPath(repo?: string): string {
  return repo === undefined
    ? '/api/codemap/scan'
    : `/api/codemap/scan?repo=${encodeURIComponent(repo)}`;
}
