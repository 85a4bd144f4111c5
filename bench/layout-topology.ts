// A synthetic discovered topology for the layout benchmark: nodes spread over the tiers, links
// mostly to the next tiers and some long-range ones (the expensive case for partitioned layouts).
import { parseAnswer } from '../ui/src/core/schema';
import {
  TopologySnapshot,
  type TopologyEdge,
  type TopologyNode,
} from '../ui/src/screens/system-map/topology';

const KINDS_BY_TIER: string[][] = [
  ['domain', 'cdn', 'load_balancer', 'ingress'],
  ['frontend'],
  ['service', 'workload', 'instance'],
  ['database', 'cache'],
  ['platform'],
  ['repository'],
  ['error_tracking'],
];
// Share of the nodes per tier: most of a system sits in its services and data.
const TIER_WEIGHTS = [0.08, 0.1, 0.42, 0.2, 0.08, 0.07, 0.05];

function rng(seed: number): () => number {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 0x1_0000_0000;
  };
}

export function syntheticTopology(nodeCount: number, edgeCount: number, seed = 7, longRangeShare = 0.15): TopologySnapshot {
  const random = rng(seed);
  const byTier: string[][] = KINDS_BY_TIER.map(() => []);
  const nodes: TopologyNode[] = [];
  for (let i = 0; i < nodeCount; i++) {
    let r = random();
    let tier = 0;
    while (tier < TIER_WEIGHTS.length - 1 && r >= TIER_WEIGHTS[tier]!) r -= TIER_WEIGHTS[tier++]!;
    const kinds = KINDS_BY_TIER[tier]!;
    const kind = kinds[Math.floor(random() * kinds.length)]!;
    const id = `${kind}-${i}`;
    byTier[tier]!.push(id);
    nodes.push({ id, name: `${kind} ${i}`, kind, connector: 'bench', props: { replicas: 3, ready: 3 } });
  }
  const tiers = byTier.map((ids, t) => [t, ids] as const).filter(([, ids]) => ids.length > 0);
  const edges: TopologyEdge[] = [];
  const seen = new Set<string>();
  let guard = 0;
  while (edges.length < edgeCount && guard++ < edgeCount * 50) {
    const a = Math.floor(random() * (tiers.length - 1));
    const span = random() < longRangeShare ? 2 + Math.floor(random() * (tiers.length - 2)) : 1;
    const b = Math.min(tiers.length - 1, a + span);
    const from = tiers[a]![1];
    const to = tiers[b]![1];
    const source = from[Math.floor(random() * from.length)]!;
    const target = to[Math.floor(random() * to.length)]!;
    const key = `${source}>${target}`;
    if (seen.has(key)) continue;
    seen.add(key);
    edges.push({
      source,
      target,
      relation: 'CALLS',
      provenance: random() < 0.2 ? 'inferred' : 'discovered',
      reason: 'bench',
    });
  }
  // Parsed as a poll's answer would be, so the bench lays out what the screen really holds.
  return parseAnswer(TopologySnapshot, { version: 1, created_at: 0, nodes, edges });
}
