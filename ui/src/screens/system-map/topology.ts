// The topology snapshot as the system map reads it, and the pure rules that turn it into the
// canvas content, the layout request and the side panel.
import * as v from 'valibot';
import { own } from '../../core/own';
import {
  looseObject,
  maybe,
  maybeText,
  num,
  optDict,
  optList,
  optText,
  optTime,
  text,
} from '../../core/schema';
import { mapLayoutRequest, type LayoutGraph } from '../graph/layout';

export const TopologyNode = v.object({
  id: text,
  name: text,
  kind: text,
  connector: optText,
  props: maybe(looseObject),
});
export type TopologyNode = v.InferOutput<typeof TopologyNode>;

export const TopologyEdge = v.object({
  source: text,
  target: text,
  relation: optText,
  provenance: optText,
  reason: optText,
});
export type TopologyEdge = v.InferOutput<typeof TopologyEdge>;

export const ViewGroup = v.object({ name: text, tier: text, node_ids: optList(text) });
export type ViewGroup = v.InferOutput<typeof ViewGroup>;

export const TopologySnapshot = v.object({
  version: v.union([num, text], 'should be a number or text'),
  created_at: optTime,
  nodes: optList(TopologyNode),
  edges: optList(TopologyEdge),
  view: maybe(v.object({ summary: optText, groups: optList(ViewGroup) })),
  origins: maybe(v.object({ countries: optList(v.object({ country: text, count: num })) })),
  /** Source → why it could not be read; keyed by the core, so a Map. */
  errors: optDict(text),
});
export type TopologySnapshot = v.InferOutput<typeof TopologySnapshot>;

export const LiveNodeState = v.object({
  incident: maybeText,
  incident_status: optText,
  severity: optText,
  summary: optText,
});
export type LiveNodeState = v.InferOutput<typeof LiveNodeState>;

/** Node id → its live state. */
export type LiveStates = ReadonlyMap<string, LiveNodeState>;

export const TopologyResponse = v.object({
  /** Before the first discovery: absent, null or an empty object (no `version`). */
  snapshot: v.nullish(
    v.pipe(
      v.unknown(),
      v.transform((s) =>
        typeof s === 'object' && s !== null && 'version' in s && s.version != null ? s : null,
      ),
      v.nullable(TopologySnapshot),
    ),
    null,
  ),
  live: optDict(LiveNodeState),
});
export type TopologyResponse = v.InferOutput<typeof TopologyResponse>;

export type NodeState = 'incident' | 'warning' | 'ok' | 'idle';

export const TIER_ORDER = [
  'edge',
  'frontend',
  'service',
  'data',
  'platform',
  'external',
  'observability',
] as const;

export const KIND_TIER: Readonly<Record<string, string>> = {
  domain: 'edge',
  cdn: 'edge',
  load_balancer: 'edge',
  ingress: 'edge',
  frontend: 'frontend',
  service: 'service',
  workload: 'service',
  instance: 'service',
  database: 'data',
  cache: 'data',
  platform: 'platform',
  repository: 'external',
  error_tracking: 'observability',
};

/** The snapshot, or null before the first discovery. */
export function snapshotOf(response: TopologyResponse | undefined): TopologySnapshot | null {
  return response?.snapshot ?? null;
}

export function nodeState(live: LiveNodeState | undefined | null): NodeState {
  if (!live) return 'idle';
  if (live.incident) return 'incident';
  if (live.severity === 'critical' || live.severity === 'warning') return 'warning';
  return 'ok';
}

/** Tier of a node: its first view group's tier, else its kind's, else service. */
export function tierOf(
  node: Pick<TopologyNode, 'id' | 'kind'>,
  groups: readonly ViewGroup[] | undefined,
): string {
  for (const group of groups ?? []) {
    if (group.node_ids.includes(node.id)) return group.tier;
  }
  return own(KIND_TIER, node.kind) ?? 'service';
}

/** Partition index of a tier; a tier outside the order gives -1. */
export function partitionOf(tier: string): number {
  return (TIER_ORDER as readonly string[]).indexOf(tier);
}

export function mapLayoutOf(snapshot: TopologySnapshot): LayoutGraph {
  const groups = snapshot.view?.groups;
  return mapLayoutRequest(
    snapshot.nodes.map((n) => ({ id: n.id, partition: partitionOf(tierOf(n, groups)) })),
    snapshot.edges,
  );
}

/** Kind shown on a node: the first underscore as a space. */
export function kindLabel(kind: string): string {
  return kind.replace('_', ' ');
}

/** Canvas label of a link: lower case, its first underscore shown as a space. */
export function linkLabel(relation: string | undefined): string {
  return (relation ?? '').toLowerCase().replace('_', ' ');
}

/** Side-panel form of a relation: lower case, underscores kept. */
export function panelRelation(relation: string | undefined): string {
  return (relation ?? '').toLowerCase();
}

function present(v: unknown): boolean {
  return v !== undefined && v !== null && v !== '';
}

/** The node's detail: replicas when known, else the first present of engine, type, framework, namespace. */
export function nodeDetail(props: Record<string, unknown> | undefined): string | null {
  if (!props) return null;
  if (present(props.replicas)) {
    const ready = present(props.ready) ? props.ready : 0;
    return `${String(ready)}/${String(props.replicas)} ready`;
  }
  for (const key of ['engine', 'type', 'framework', 'namespace']) {
    if (present(props[key])) return String(props[key]);
  }
  return null;
}

/** The muted line under a node's name: connector, then " · <detail>" when there is one. */
export function nodeDetailLine(node: Pick<TopologyNode, 'connector' | 'props'>): string {
  const detail = nodeDetail(node.props);
  const connector = node.connector ?? '';
  return detail === null ? connector : `${connector} · ${detail}`;
}

export function hoverText(node: Pick<TopologyNode, 'id'>, live: LiveNodeState | undefined): string {
  return live?.summary || node.id;
}

export interface MapNodeData extends Record<string, unknown> {
  node: TopologyNode;
  state: NodeState;
  hover: string;
}

export interface MapLink {
  id: string;
  source: string;
  target: string;
  label: string;
  hot: boolean;
  animated: boolean;
  className: string;
}

export interface MapContent {
  nodes: { id: string; data: MapNodeData }[];
  links: MapLink[];
  states: ReadonlyMap<string, NodeState>;
}

/**
 * Canvas content for one poll: one node per snapshot node, one link per edge whose ends are both
 * nodes (identifier e<index in the snapshot>), hot when either end has an incident.
 */
export function mapContent(snapshot: TopologySnapshot, live: LiveStates | undefined): MapContent {
  const states = new Map<string, NodeState>();
  const nodes = snapshot.nodes.map((node) => {
    const entry = live?.get(node.id);
    const state = nodeState(entry);
    states.set(node.id, state);
    return { id: node.id, data: { node, state, hover: hoverText(node, entry) } };
  });
  const links: MapLink[] = [];
  snapshot.edges.forEach((edge, index) => {
    if (!states.has(edge.source) || !states.has(edge.target)) return;
    const hot = states.get(edge.source) === 'incident' || states.get(edge.target) === 'incident';
    const provenance = edge.provenance || 'discovered';
    links.push({
      id: `e${index}`,
      source: edge.source,
      target: edge.target,
      label: linkLabel(edge.relation),
      hot,
      animated: hot,
      className: hot ? `${provenance} hot` : provenance,
    });
  });
  return { nodes, links, states };
}

export interface PropRow {
  key: string;
  value: string;
}

/** The node's props in their order, without null values, empty texts and empty lists. */
export function propRows(props: Record<string, unknown> | undefined): PropRow[] {
  const rows: PropRow[] = [];
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value === null || value === undefined || value === '') continue;
    if (Array.isArray(value)) {
      if (value.length === 0) continue;
      rows.push({
        key,
        value: value
          .map((v) => (typeof v === 'object' && v !== null ? JSON.stringify(v) : String(v)))
          .join(', '),
      });
    } else if (typeof value === 'object') {
      rows.push({ key, value: JSON.stringify(value) });
    } else {
      rows.push({ key, value: String(value) });
    }
  }
  return rows;
}

export interface NodeLinkRow {
  arrow: '→' | '←';
  other: string;
  inferred: boolean;
  text: string;
}

/** One row per snapshot edge that touches the node. */
export function nodeLinkRows(nodeId: string, edges: readonly TopologyEdge[]): NodeLinkRow[] {
  const rows: NodeLinkRow[] = [];
  for (const edge of edges) {
    if (edge.source !== nodeId && edge.target !== nodeId) continue;
    const outgoing = edge.source === nodeId;
    const inferred = edge.provenance === 'inferred';
    const relation = panelRelation(edge.relation);
    rows.push({
      arrow: outgoing ? '→' : '←',
      other: outgoing ? edge.target : edge.source,
      inferred,
      text: inferred ? `${relation} · inferred: ${edge.reason ?? ''}` : relation,
    });
  }
  return rows;
}

export interface OriginBar {
  country: string;
  count: number;
  /** Width as a percentage of the first (largest) entry. */
  percent: number;
}

export function originBars(
  countries: readonly { country: string; count: number }[] | undefined,
): OriginBar[] {
  const list = (countries ?? []).slice(0, 10);
  const top = list[0]?.count ?? 0;
  return list.map((c) => ({
    country: c.country,
    count: c.count,
    percent: top > 0 ? Math.max(0, Math.min(100, (c.count / top) * 100)) : 0,
  }));
}

export const NO_SUMMARY =
  'Discovered from connector APIs. Connect Tovra Cloud for an AI summary and tier grouping.';

export function groupRows(
  groups: readonly ViewGroup[] | undefined,
): { name: string; detail: string }[] {
  return (groups ?? []).map((g) => ({
    name: g.name,
    detail: `${g.tier} · ${g.node_ids.length}`,
  }));
}

export function errorLines(errors: ReadonlyMap<string, string>): string[] {
  return [...errors].map(([source, message]) => `${source}: ${message}`);
}

/** Incident banner text of a selected node, or null without an incident. */
export function incidentBanner(
  live: LiveNodeState | undefined,
): { id: string; text: string } | null {
  if (!live?.incident) return null;
  return { id: live.incident, text: `Incident ${live.incident} · ${live.incident_status ?? ''}` };
}
