import { categoryLabel, isConnected } from '../connectors/catalog/guide';
import type { ConnectorRecord } from '../connectors/catalog/types';

/** Providers that belong to other steps or are not infrastructure to watch. */
export const INFRA_EXCLUDED: readonly string[] = [
  'github',
  'gitlab',
  'gitleaks',
  'snyk',
  'terraform',
];
export const INFRA_CATEGORIES: readonly string[] = ['infrastructure', 'monitoring', 'cicd'];

export interface InfraGroup {
  key: string;
  label: string;
  records: ConnectorRecord[];
}

/** The step's tiles: the three categories in order, the core's order inside each, empties dropped. */
export function infraGroups(records: readonly ConnectorRecord[]): InfraGroup[] {
  return INFRA_CATEGORIES.map((key) => ({
    key,
    label: categoryLabel(key),
    records: records.filter((r) => r.category === key && !INFRA_EXCLUDED.includes(r.id)),
  })).filter((g) => g.records.length > 0);
}

/** Names of the step's connected providers, in tile order. */
export function connectedNames(groups: readonly InfraGroup[]): string[] {
  return groups.flatMap((g) => g.records.filter(isConnected).map((r) => r.name));
}

export function infraNote(names: readonly string[]): string {
  return names.length > 0 ? names.join(', ') : 'Nothing connected';
}

export function infraButton(k: number): string {
  return k > 0 ? `Continue with ${k} connected` : 'Continue';
}

/** Namespaces matter while Kubernetes is open or connected. */
export function wantsNamespaces(
  records: readonly ConnectorRecord[],
  open: ReadonlySet<string>,
): boolean {
  return open.has('kubernetes') || records.some((r) => r.id === 'kubernetes' && isConnected(r));
}
