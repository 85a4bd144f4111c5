/** The scope a project's interview produced, as the core keeps it. */
export interface ScopeRecord {
  criticality: string;
  in_scope: string[];
  out_of_scope: string[];
  slo_notes?: string;
  change_windows?: string;
  known_noise?: string;
}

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
