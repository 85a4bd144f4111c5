import type { ScopeRecord } from './schema';

export type { ScopeRecord };

export type ScopeRow =
  { label: string; kind: 'text'; text: string } | { label: string; kind: 'chips'; chips: string[] };

function textRow(label: string, text: string | undefined): ScopeRow[] {
  return text ? [{ label, kind: 'text', text }] : [];
}

/** The rows shown for a scope record; the three optional ones only when set. */
export function scopeRows(scope: ScopeRecord): ScopeRow[] {
  return [
    { label: 'Criticality', kind: 'text', text: scope.criticality || 'not set' },
    { label: 'Prioritised', kind: 'chips', chips: scope.in_scope },
    { label: 'Observe only', kind: 'chips', chips: scope.out_of_scope },
    ...textRow('Healthy means', scope.slo_notes),
    ...textRow('Changes', scope.change_windows),
    ...textRow('Expected noise', scope.known_noise),
  ];
}
